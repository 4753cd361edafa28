// The map page's files, built into the program from feeds/page/ and Debian's Leaflet
// (libjs-leaflet) by cmake/embed_files.cmake.
#pragma once
#include <cstddef>

struct PageAsset {
    const char* path;  // as served, e.g. "/leaflet.js"
    const char* content_type;
    const unsigned char* data;
    size_t size;
};

extern const PageAsset PAGE_ASSETS[];
extern const size_t PAGE_ASSET_COUNT;
