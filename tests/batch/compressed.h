// gzip and zstd streams made in the test, through the same libraries' compressors.
#pragma once
#include <zlib.h>
#include <zstd.h>

#include <string>

inline std::string gzip_of(const std::string& data) {
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// With the frame's checksum, as the zstd tool writes it, so damage is always found.
inline std::string zstd_of(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    out.resize(ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size()));
    ZSTD_freeCCtx(c);
    return out;
}
