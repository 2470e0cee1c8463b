#pragma once
// A capture: every call a program made to its platform backend while it read
// a machine's drives, with what the backend answered, so that a backend of
// its own (capture_backends.h) can answer the same calls on any desk.
//
// The file is one JSON document compressed with zlib (docs/capture-format.md):
// a header with the format's name and version, the program that wrote it and
// what was redacted; the byte strings the requests sent and received (each
// distinct one once, packed together, compressed and base64); each distinct
// call once (its "shape"); then the calls in the order they were made, each
// naming its shape and, for a request, the places of its data and reply in
// the byte list. Nothing is written twice, so that a replay reads little.
//
// A file is outside input: Load bounds its size before and after
// decompression and checks every call's kind, sizes and bytes; the first
// problem is named by its place ("capture.shapes[12].result.transferred").
//
// Return convention: as the platform's (bool, with the reason in a text); no
// exception leaves this file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace capture {

constexpr const char* kFormatName = "velmar-capture";
constexpr int kFormatVersion = 2;
// A capture file larger than this is refused before it is decompressed, and
// one whose document is larger than kMaxDocumentBytes while it decompresses.
constexpr uint64_t kMaxFileBytes = 64ull << 20;
constexpr uint64_t kMaxDocumentBytes = 512ull << 20;
// The requests' bytes, all together, are refused beyond this.
constexpr uint64_t kMaxBlobBytes = 256ull << 20;
// A call list, shape list or byte list longer than this is refused.
constexpr size_t kMaxCalls = 4'000'000;
// No request moves more bytes than this (the JM583's 24-bit length).
constexpr uint64_t kMaxTransferBytes = (1u << 24) - 1;

// One distinct call, kept once however often it was made: the operation's
// name, the arguments that pick its answer (a JSON object) and the answer (a
// JSON object); a request's without the bytes it sent and got back.
struct Shape {
  std::string op;
  nlohmann::json args;
  nlohmann::json result;
};

constexpr uint32_t kNoBlob = UINT32_MAX;

// One call as it was made: its shape, and for a request the places in the
// byte list of the data it sent and of its reply (kNoBlob: none).
struct Call {
  uint32_t shape = 0;
  uint32_t sent = kNoBlob;
  uint32_t reply = kNoBlob;
};

struct CaptureDocument {
  std::string program;                // who wrote it ("velmar-cli 0.1.0")
  std::vector<std::string> redacted;  // what was replaced ("serial numbers", ...); empty when nothing
  std::vector<std::string> blobs;     // the data and replies of the requests, each distinct one once
  std::vector<Shape> shapes;          // each distinct call once
  std::vector<Call> calls;            // every call, in the order made

  const Shape& ShapeOf(const Call& call) const { return shapes[call.shape]; }
};

// The document's JSON text and the file's bytes.
std::string DocumentText(const CaptureDocument& document);
// Compresses text with zlib; false when zlib failed.
bool Compress(std::string_view text, std::string& compressed);
// Writes the document to path (UTF-8), whole under a part name then renamed.
bool WriteCaptureFile(const std::string& path, const CaptureDocument& document, std::string& error);

// Decompresses at most maxBytes; false with the reason otherwise.
bool Decompress(std::string_view compressed, uint64_t maxBytes, std::string& text, std::string& error);
// Reads a capture from the file's bytes (compressed) or from its document
// text, every call checked. False with the first problem in error.
bool ParseCaptureBytes(std::string_view bytes, CaptureDocument& document, std::string& error,
                       uint64_t maxDocumentBytes = kMaxDocumentBytes);
bool ParseDocumentText(std::string_view text, CaptureDocument& document, std::string& error);
// Reads the file at path. error then starts with the file's name.
bool LoadCaptureFile(const std::string& path, CaptureDocument& document, std::string& error);

// Base64 (RFC 4648, with padding).
std::string Base64Encode(const uint8_t* data, size_t size);
inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// False on any character outside the alphabet, bad padding or length.
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace capture
