#include "feeds/http_page.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "feeds/page_assets.h"

namespace {

constexpr size_t HTTP_THREADS = 4;

struct Page {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::mutex lock;  // guards the two documents
    std::string aircraft = "{\"now\":0,\"messages\":0,\"aircraft\":[]}\n";
    std::string receiver = "{}\n";
    std::string config_js;
};

Page page;

std::string js_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\' || c == '<') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
            out += buf;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out + "\"";
}

void serve_document(const std::string& which, httplib::Response& res) {
    std::string body;
    {
        std::lock_guard<std::mutex> guard(page.lock);
        body = which == "aircraft" ? page.aircraft : page.receiver;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body, "application/json");
}

void add_routes(httplib::Server* s) {
    for (size_t i = 0; i < PAGE_ASSET_COUNT; ++i) {
        const PageAsset* a = &PAGE_ASSETS[i];
        std::string path = a->path;
        auto handler = [a](const httplib::Request&, httplib::Response& res) {
            res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->content_type);
        };
        s->Get(path, handler);
        if (path == "/index.html") s->Get("/", handler);
    }
    s->Get("/config.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page.config_js, "application/javascript");
    });
    s->Get("/data/aircraft.json", [](const httplib::Request&, httplib::Response& res) {
        serve_document("aircraft", res);
    });
    s->Get("/data/receiver.json", [](const httplib::Request&, httplib::Response& res) {
        serve_document("receiver", res);
    });
}

// The server's threads (this one and its pool, which inherits the mask) never take
// SIGPIPE: the library's sends carry no MSG_NOSIGNAL, so a write to a closed connection
// gives EPIPE here instead of ending the program.
void serve() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    page.server->listen_after_bind();
}

}  // namespace

bool http_page_start(const FeedAddress& at, const std::string& map_tiles, std::string* bound,
                     std::string* error) {
    page.server = std::make_unique<httplib::Server>();
    httplib::Server* s = page.server.get();
    s->new_task_queue = [] { return new httplib::ThreadPool(HTTP_THREADS); };
    s->set_keep_alive_timeout(5);
    s->set_read_timeout(5);
    s->set_write_timeout(5);
    page.config_js = "window.MODES_CONFIG = {tiles: " + js_string(map_tiles) + "};\n";
    add_routes(s);
    int port = at.port;
    bool ok;
    if (port == 0) {
        port = s->bind_to_any_port(at.host);
        ok = port > 0;
    } else {
        ok = s->bind_to_port(at.host, port);
    }
    if (!ok) {
        *error = "cannot listen on " + at.host + ":" + std::to_string(at.port);
        page.server.reset();
        return false;
    }
    *bound = at.host + ":" + std::to_string(port);
    page.thread = std::thread(serve);
    // stop() only ends a server that is running: wait for it to be (the listener is
    // bound already, so this is a matter of the thread starting).
    for (int i = 0; i < 5000 && !s->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void http_page_publish(const std::string& aircraft, const std::string& receiver) {
    std::lock_guard<std::mutex> guard(page.lock);
    page.aircraft = aircraft;
    page.receiver = receiver;
}

void http_page_stop() {
    if (!page.server) return;
    page.server->stop();
    if (page.thread.joinable()) page.thread.join();
    page.server.reset();
}
