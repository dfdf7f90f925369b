#include "tests/gui/HeavyPages.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace gui {

std::string NestedUsePicture(int levels) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\">"
                      "<defs><g id=\"u0\"><rect width=\"1\" height=\"1\" fill=\"red\"/></g>";
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id=\"u" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            svg += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\"/>";
        svg += "</g>";
    }
    return svg + "</defs><use xlink:href=\"#u" + std::to_string(levels) + "\"/></svg>";
}

namespace {

// Deflates the input and flushes fully, so that the next piece of output depends on nothing
// before it: the same input gives the same bytes each time.
std::string Deflated(z_stream& stream, const std::string& input, int flush) {
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    char buffer[1 << 16];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        if (deflate(&stream, flush) == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    return out;
}

} // namespace

std::string InflatingPage(size_t inflatedBytes) {
    const std::string head = "<!DOCTYPE html><html><head><meta "
                             "charset=\"utf-8\"><title>inflating</title></head><body><p>";
    const std::string blanks(1 << 20, ' ');
    // A raw deflate stream in a gzip member written here: one block for the head, then one
    // block of a megabyte of blanks repeated, then the end, the checksum and the length.
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    const std::string first = Deflated(stream, head, Z_FULL_FLUSH);
    const std::string block = Deflated(stream, blanks, Z_FULL_FLUSH);
    if (Deflated(stream, blanks, Z_FULL_FLUSH) != block)
        throw std::runtime_error("a fully flushed block came out differently");
    const std::string end = Deflated(stream, {}, Z_FINISH);
    deflateEnd(&stream);

    const size_t count = std::max<size_t>(1, inflatedBytes / blanks.size());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
    const uLong blockCrc =
        crc32(0, reinterpret_cast<const Bytef*>(blanks.data()), uInt(blanks.size()));
    for (size_t i = 0; i < count; ++i)
        crc = crc32_combine(crc, blockCrc, z_off_t(blanks.size()));
    const unsigned long long length = head.size() + count * blanks.size();

    std::string body("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    body += first;
    for (size_t i = 0; i < count; ++i)
        body += block;
    body += end;
    for (unsigned long value :
         {static_cast<unsigned long>(crc), static_cast<unsigned long>(length)})
        for (int byte = 0; byte < 4; ++byte)
            body.push_back(static_cast<char>((value >> (8 * byte)) & 0xff));
    return body;
}

} // namespace gui
