// Where a station's frames come from: inputs named on the command line, each a format
// and a transport, all read by one thread that polls them and hands on every block it
// reads, parsed whole, in one callback.
//
// An input is FORMAT,TRANSPORT[,OPTION...]:
//   FORMAT     raw     text frames ("*HEX;", "@CLOCK HEX;", "<seconds> *HEX;")
//              beast   Beast binary records
//   TRANSPORT  tcp:HOST:PORT        a client of a receiver's port, reconnecting after a
//                                   drop (1 s, doubling to 30 s; a good connection resets)
//              listen:[HOST:]PORT   a server receivers push into, several at once
//                                   (127.0.0.1 unless a host is given; 0.0.0.0: all)
//              /dev/ttyUSB0         a serial device (any path), opened raw, 8N1
//              file:PATH            a file, read once to its end
//              - or stdin           standard input, to its end
//   OPTION     rate=N   a serial device's rate (default 3000000 beast, 115200 raw)
//              pace     a file at its recorded pace (recorder times or the 12 MHz
//                       clock); without it, as fast as it can be read
// e.g. beast,tcp:192.168.1.20:30005   beast,/dev/ttyUSB0   raw,listen:0.0.0.0:30001
//      raw,file:traffic.txt,pace
//
// Each connection (each client of a listen: input) has its own parser and its own
// clock: a frame's time is counted from the host's time at that connection's first
// clocked frame, else the host's time at arrival (one clock read per block). Events
// (connected, lost, reconnecting, a client come or gone) are said on standard error as
// whole "modes-station: input NAME: ..." lines. Frames read are never dropped here: the
// callback gets them all, and reading waits for it.
#pragma once
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/frame.h"

enum class InputFormat : uint8_t { text, beast };
enum class InputTransport : uint8_t { tcp_client, tcp_server, serial, file, standard_input };

struct InputSource {
    std::string name;  // as given on the command line
    InputFormat format = InputFormat::text;
    InputTransport transport = InputTransport::standard_input;
    std::string host;   // tcp_client: the host to reach; tcp_server: the address to bind
    int port = 0;       // tcp_client, tcp_server (0 for a listen: lets the system choose)
    std::string path;   // serial: the device; file: the file
    uint32_t rate = 0;  // serial: bits per second (the format's default when not given)
    bool pace = false;  // file: at its recorded pace
};

// The help text's lines for inputs, each ending in '\n'.
extern const char* const INPUT_HELP;

// Parses one input; false with a one-line reason in *err.
bool input_source_parse(const char* text, InputSource* out, std::string* err);

struct InputCounts {
    uint64_t bytes = 0;            // read from the input
    uint64_t frames = 0;           // handed on
    uint64_t format_errors = 0;    // text frames refused, Beast records cut short
    uint64_t resyncs = 0;          // Beast: runs of garbage skipped to find a record
    uint64_t garbage_bytes = 0;    // the bytes of those runs
    uint64_t modeac_skipped = 0;   // Beast Mode A/C records
    uint64_t other_skipped = 0;    // Beast records of other types (status, ...)
    uint64_t lost = 0;             // frames the receiving side dropped (inputs_add_lost)
    uint64_t reconnects = 0;       // connections made again after a drop or a SIGHUP
    uint64_t connections = 0;      // connections made (tcp: and listen: clients, devices)
    uint64_t refused_clients = 0;  // listen: clients turned away (too many at once)
};

// Called on the input thread once per block read from one connection, with every frame
// parsed from it (n >= 1); frames stays valid until it returns.
using InputBlockFn = void (*)(void* ctx, int input, const InputFrame* frames, size_t n);

struct Inputs;

// Makes the inputs: binds and listens on every listen: port now (a bind error gives
// nullptr and the reason in *err), resolves tcp: hosts, checks that files exist; opens,
// connects, accepts and reads nothing else.
Inputs* inputs_create(const std::vector<InputSource>& sources, std::string* err);
// Starts the input thread: only now are clients accepted (a client already waiting
// loses nothing), connections made, devices and files opened and read.
bool inputs_start(Inputs* in, InputBlockFn fn, void* ctx, std::string* err);
// Every input drops and makes its connection again (said on standard error): tcp: at
// once, a device reopened, listen: clients dropped (they push again). Files and
// standard input read on. Safe from a signal handler.
void inputs_reconnect(Inputs* in);
// Every input is finite (file, standard input) and has reached its end.
bool inputs_done(Inputs* in);
// Stops reading; returns once the input thread is gone and the last block handed on.
void inputs_stop(Inputs* in);
// The input thread's processor clock (the frames are read and fed to the sky on it);
// false when it is not running.
bool inputs_thread_clock(Inputs* in, clockid_t* out);
void inputs_destroy(Inputs* in);  // stops first if still running

int inputs_count(const Inputs* in);
std::string inputs_name(const Inputs* in, int input);
InputCounts inputs_counts(const Inputs* in, int input);  // from any thread
// The port a listen: input is bound to (the system's choice for port 0); 0 otherwise.
int inputs_port(const Inputs* in, int input);
// The receiving side dropped n of this input's frames: counted with its others.
void inputs_add_lost(Inputs* in, int input, uint64_t n);
