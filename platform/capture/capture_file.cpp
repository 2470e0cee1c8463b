/*
 * Turns a capture document into a compressed file and back, and refuses any input that breaks the
 * format's rules. Writing packs the byte strings into one zlib stream held as base64 inside a JSON
 * text, compresses that text again and renames a finished temporary file into place. Reading goes
 * the other way: size limits, decompression, JSON, then the byte list, the shapes and the calls,
 * in that order because calls refer to the other two by index. Failures return false with a
 * message; for a bad document it names the first offending place.
 */
#include "platform/capture/capture_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#include <zlib.h>

#include "foundation/file_path.h"

namespace capture {

namespace {

using nlohmann::json;

// A character's index here is its six-bit value, and Sextet computes the reverse by ranges, so the
// two have to change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for whatever lies outside the alphabet, including '=', spaces and line breaks.
// Base64Decode relies on this to refuse padding in a wrong position.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The checks of one document: each names the first problem by its place.
class Checker {
public:
  // Keeps a reference to the caller's text, which therefore has to outlive the checker. Success
  // leaves that text as it was.
  explicit Checker(std::string& error) : error_(error) {}

  // Returns false in every case, so a check can end with "return c.Fail(...)" and a chain of &&
  // stops at the first problem, keeping its message from being overwritten.
  bool Fail(const std::string& place, const std::string& problem) {
    error_ = place + ": " + problem;
    return false;
  }
  // Requires every one of keys, permits those in optional and refuses others. Run it before the
  // checks below: they read members with at(), which throws when a key is missing. With an empty
  // list of keys only {} passes; null does not, as it is no object.
  bool Object(const json& value, const std::string& place, std::initializer_list<const char*> keys,
              std::initializer_list<const char*> optional = {}) {
    if (!value.is_object()) return Fail(place, "not an object");
    for (const char* key : keys)
      if (!value.contains(key)) return Fail(place + "." + key, "missing");
    // Goes through the members actually present, so a misspelled or surplus key is reported by
    // name instead of being silently ignored.
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool known = false;
      for (const char* key : keys) known = known || it.key() == key;
      for (const char* key : optional) known = known || it.key() == key;
      if (!known) return Fail(place + "." + it.key(), "not a key of this place");
    }
    return true;
  }
  bool Bool(const json& object, const char* key, const std::string& place) {
    if (!object.at(key).is_boolean()) return Fail(place + "." + key, "not true or false");
    return true;
  }
  // The JSON parser stores whole numbers from 0 up as unsigned, so -1 and 1.0 both fail on their
  // type. The maximum itself is allowed: with 255, 255 passes and 256 fails. Callers can narrow
  // the value to the matching width afterwards without losing bits.
  bool Unsigned(const json& object, const char* key, const std::string& place, uint64_t max) {
    const json& value = object.at(key);
    if (!value.is_number_unsigned() || value.get<uint64_t>() > max)
      return Fail(place + "." + key, "not a whole number from 0 to " + std::to_string(max));
    return true;
  }
  // The limit counts bytes of UTF-8, not characters.
  bool Text(const json& object, const char* key, const std::string& place, size_t maxBytes = 4096) {
    const json& value = object.at(key);
    if (!value.is_string()) return Fail(place + "." + key, "not a text");
    if (value.get_ref<const std::string&>().size() > maxBytes)
      return Fail(place + "." + key, "longer than " + std::to_string(maxBytes) + " bytes");
    return true;
  }
  // Bounds the text before decoding it, then the bytes after. Both are needed because base64 works
  // in groups: for 16 bytes the text may have (16 + 2) / 3 * 4 = 24 characters, but 24 characters
  // without padding decode to 18 bytes, which only the second check catches.
  bool Bytes(const json& object, const char* key, const std::string& place, size_t maxBytes, std::string& bytes) {
    if (!Text(object, key, place, (maxBytes + 2) / 3 * 4)) return false;
    if (!Base64Decode(object.at(key).get_ref<const std::string&>(), bytes))
      return Fail(place + "." + key, "not base64");
    if (bytes.size() > maxBytes) return Fail(place + "." + key, "longer than " + std::to_string(maxBytes) + " bytes");
    return true;
  }

private:
  std::string& error_;
};

// The arguments and the answer of each operation.
using CallCheck = std::function<bool(Checker&, const json& args, const json& result, const std::string& place)>;

bool NodeArgs(Checker& c, const json& args, const std::string& place) {
  return c.Object(args, place, {"node"}) && c.Unsigned(args, "node", place, UINT32_MAX);
}
bool HubPortArgs(Checker& c, const json& args, const std::string& place) {
  return c.Object(args, place, {"hub", "port"}) && c.Text(args, "hub", place) &&
         c.Unsigned(args, "port", place, UINT32_MAX);
}
bool TextResult(Checker& c, const json& result, const std::string& place) {
  return c.Object(result, place, {"ok", "text"}) && c.Bool(result, "ok", place) && c.Text(result, "text", place);
}
// The list has to be there even when "ok" is false, as in the other answers: a failed call is
// stored with the same keys as a successful one. A problem in an entry is reported with its index,
// as in "result.entries[2].path: missing".
bool EntryList(Checker& c, const json& result, const std::string& place) {
  if (!c.Object(result, place, {"ok", "entries"}) || !c.Bool(result, "ok", place)) return false;
  const json& entries = result.at("entries");
  if (!entries.is_array() || entries.size() > 4096) return c.Fail(place + ".entries", "not a list of at most 4096");
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string at = place + ".entries[" + std::to_string(i) + "]";
    if (!c.Object(entries[i], at, {"path", "detailOk"}) || !c.Text(entries[i], "path", at) ||
        !c.Bool(entries[i], "detailOk", at))
      return false;
  }
  return true;
}

// Built once, on first use, and doubles as the list of operations a capture may name: one without
// an entry is refused by CheckShape. A null entry stands for the check the node relations share.
// Inside the lambdas the order of the && terms matters, since Object has to prove the keys exist
// before the later terms read them.
const std::map<std::string, CallCheck>& Checks() {
  static const std::map<std::string, CallCheck> checks = {
      {"ListDiskInterfaces",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         return c.Object(a, p + ".args", {}) && EntryList(c, r, p + ".result");
       }},
      {"ListHubInterfaces",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         return c.Object(a, p + ".args", {}) && EntryList(c, r, p + ".result");
       }},
      {"ListDiskDriveNodes",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         if (!c.Object(a, p + ".args", {}) || !c.Object(r, at, {"ok", "nodes"}) || !c.Bool(r, "ok", at)) return false;
         const json& nodes = r.at("nodes");
         if (!nodes.is_array() || nodes.size() > 4096) return c.Fail(at + ".nodes", "not a list of at most 4096");
         for (const json& node : nodes)
           if (!node.is_number_unsigned() || node.get<uint64_t>() > UINT32_MAX)
             return c.Fail(at + ".nodes", "holds something other than a node number");
         return true;
       }},
      {"LocateRootNode",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         return c.Object(a, p + ".args", {}) && c.Object(r, at, {"ok", "node", "status"}) && c.Bool(r, "ok", at) &&
                c.Unsigned(r, "node", at, UINT32_MAX) && c.Unsigned(r, "status", at, UINT32_MAX);
       }},
      {"GetChildNode", nullptr},
      {"GetSiblingNode", nullptr},
      {"GetParentNode", nullptr},
      {"GetNodeDeviceId",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         return NodeArgs(c, a, p + ".args") && TextResult(c, r, p + ".result");
       }},
      {"GetNodeDriverKey",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         return NodeArgs(c, a, p + ".args") && TextResult(c, r, p + ".result");
       }},
      {"ReenumerateNode",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         return NodeArgs(c, a, p + ".args") && c.Object(r, at, {"ok", "status"}) && c.Bool(r, "ok", at) &&
                c.Unsigned(r, "status", at, UINT32_MAX);
       }},
      {"OpenHub",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         return c.Object(a, p + ".args", {"path"}) && c.Text(a, "path", p + ".args") &&
                c.Object(r, at, {"ok", "lastError"}) && c.Bool(r, "ok", at) && c.Unsigned(r, "lastError", at, UINT32_MAX);
       }},
      {"HubNodeInformation",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         // The backend hands the number of ports back as a uint8_t, hence the limit of 255 where
         // the other numbers here get 32 bits.
         return c.Object(a, p + ".args", {"hub"}) && c.Text(a, "hub", p + ".args") &&
                c.Object(r, at, {"ok", "ports", "lastError"}) && c.Bool(r, "ok", at) &&
                c.Unsigned(r, "ports", at, 255) && c.Unsigned(r, "lastError", at, UINT32_MAX);
       }},
      {"HubConnectionInformation",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         return HubPortArgs(c, a, p + ".args") && c.Object(r, at, {"ok", "status", "isHub"}) && c.Bool(r, "ok", at) &&
                c.Unsigned(r, "status", at, 255) && c.Bool(r, "isHub", at);
       }},
      {"HubConnectionName",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         return HubPortArgs(c, a, p + ".args") && TextResult(c, r, p + ".result");
       }},
      {"HubDriverKeyName",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         return HubPortArgs(c, a, p + ".args") && TextResult(c, r, p + ".result");
       }},
      {"ScsiPassThrough",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string args = p + ".args", at = p + ".result";
         // The data a request sends is not among these arguments: it belongs to the single call,
         // so that calls differing only in their bytes can share a shape.
         if (!c.Object(a, args, {"path", "cdb", "dir", "length", "pathId", "targetId", "lun", "timeout"}) ||
             !c.Text(a, "path", args) || !c.Unsigned(a, "length", args, kMaxTransferBytes) ||
             !c.Unsigned(a, "pathId", args, 255) || !c.Unsigned(a, "targetId", args, 255) ||
             !c.Unsigned(a, "lun", args, 255) || !c.Unsigned(a, "timeout", args, UINT32_MAX))
           return false;
         std::string bytes;
         // Decoded only to prove that it is valid and 1 to 16 bytes long. The result is dropped
         // and the shape keeps the base64 text.
         if (!c.Bytes(a, "cdb", args, 16, bytes)) return false;
         if (bytes.empty()) return c.Fail(args + ".cdb", "empty");
         const json& dir = a.at("dir");
         // A value of another type compares unequal to both texts, so no separate type check is
         // needed. ParseDocumentText depends on this: it takes whatever is not "in" as a request
         // that sends.
         if (dir != "in" && dir != "out") return c.Fail(args + ".dir", "neither \"in\" nor \"out\"");
         if (!c.Object(r, at, {"opened", "ok", "status", "transferred", "lastError", "timedOut"}) ||
             !c.Bool(r, "opened", at) || !c.Bool(r, "ok", at) || !c.Unsigned(r, "status", at, 255) ||
             !c.Unsigned(r, "transferred", at, UINT32_MAX) || !c.Unsigned(r, "lastError", at, UINT32_MAX) ||
             !c.Bool(r, "timedOut", at))
           return false;
         // Both numbers passed Unsigned above, so get cannot throw here. With a length of 512, 0
         // to 512 transferred bytes pass and 513 fails.
         if (r.at("transferred").get<uint64_t>() > a.at("length").get<uint64_t>())
           return c.Fail(at + ".transferred", "more than the request's buffer holds");
         return true;
       }},
      {"StorageDeviceNumber",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         return c.Object(a, p + ".args", {"path"}) && c.Text(a, "path", p + ".args") &&
                c.Object(r, at, {"opened", "ok", "number", "lastError"}) && c.Bool(r, "opened", at) &&
                c.Bool(r, "ok", at) && c.Unsigned(r, "number", at, UINT32_MAX) &&
                c.Unsigned(r, "lastError", at, UINT32_MAX);
       }},
      {"WindowsDirectory",
       [](Checker& c, const json& a, const json& r, const std::string& p) {
         const std::string at = p + ".result";
         return c.Object(a, p + ".args", {}) && c.Object(r, at, {"text"}) && c.Text(r, "text", at);
       }},
  };
  return checks;
}

bool CheckShape(Checker& c, const Shape& call, const std::string& place) {
  // The operation is looked up before its arguments are touched, since it decides which keys they
  // must have.
  const auto found = Checks().find(call.op);
  if (found == Checks().end()) return c.Fail(place + ".op", "not an operation of the backend");
  // A std::function made from nullptr tests false, so GetChildNode, GetSiblingNode and
  // GetParentNode fall through to the shared check below.
  if (found->second) return found->second(c, call.args, call.result, place);
  // The three relations of a node.
  const std::string at = place + ".result";
  return NodeArgs(c, call.args, place + ".args") && c.Object(call.result, at, {"ok", "node"}) &&
         c.Bool(call.result, "ok", at) && c.Unsigned(call.result, "node", at, UINT32_MAX);
}

}  // namespace

// Turns each three bytes into four characters. Bytes missing from the last group count as zero and
// their characters become '='. For 4D 61 the group is 4D6100, which splits into 19, 22, 4 and 0
// and gives "TWE=". The zero fill is what Base64Decode demands of padded groups. No bytes give an
// empty text.
std::string Base64Encode(const uint8_t* data, size_t size) {
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t b0 = data[i], b1 = i + 1 < size ? data[i + 1] : 0, b2 = i + 2 < size ? data[i + 2] : 0;
    const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// Accepts exactly what Base64Encode produces, with no line breaks or missing padding. Empty text
// is valid and gives no bytes. On failure bytes may hold the groups decoded so far, so use it only
// when the result is true.
bool Base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    // Padding is counted in the last group alone. An '=' anywhere earlier goes to Sextet and fails
    // there.
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return false;  // "x=" before the end
    // Padded positions keep the value 0 and are not looked up, so they add nothing to the group.
    int s[4] = {};
    for (int k = 0; k < 4 - pad; ++k)
      if ((s[k] = Sextet(text[i + static_cast<size_t>(k)])) < 0) return false;
    // "TWE=" gives 4D6100 and passes the check below, while "TWF=" gives 4D6140: the same two
    // bytes with stray bits behind them, and is refused.
    const uint32_t group = (uint32_t(s[0]) << 18) | (uint32_t(s[1]) << 12) | (uint32_t(s[2]) << 6) | uint32_t(s[3]);
    // Padding's bits must be zero, so each byte string has one text.
    if ((pad == 1 && (group & 0xFF)) || (pad == 2 && (group & 0xFFFF))) return false;
    // The group has 24 bits, so this shift leaves one byte. One '=' keeps two bytes of the group
    // and two keep only this one.
    bytes += static_cast<char>(group >> 16);
    if (pad < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return true;
}

// Blobs are joined without separators, so the list of sizes is the only record of where each
// begins. ReadBlobs cuts them apart by it, which makes the order of sizes and bytes part of the
// format.
std::string DocumentText(const CaptureDocument& document) {
  json sizes = json::array();
  std::string packed;
  for (const std::string& blob : document.blobs) {
    sizes.push_back(blob.size());
    packed += blob;
  }
  std::string compressed;
  Compress(packed, compressed);
  json shapes = json::array();
  for (const Shape& shape : document.shapes)
    shapes.push_back({{"op", shape.op}, {"args", shape.args}, {"result", shape.result}});
  // Writes "no bytes" as null rather than as a number; ReadPlace turns it back into kNoBlob.
  const auto place = [](uint32_t blob) { return blob == kNoBlob ? json(nullptr) : json(blob); };
  json calls = json::array();
  for (const Call& call : document.calls) {
    // A request becomes three items, such as [4,null,7], and other calls just [4];
    // ParseDocumentText insists on these lengths. The single item needs json::array spelled out,
    // because braces around one value may add the bare number instead of a list.
    if (call.shape < document.shapes.size() && document.shapes[call.shape].op == "ScsiPassThrough")
      calls.push_back({call.shape, place(call.sent), place(call.reply)});
    else
      calls.push_back(json::array({call.shape}));
  }
  // ParseDocumentText requires exactly these keys, so one added or renamed here has to change
  // there too.
  const json text = {{"format", kFormatName},
                     {"version", kFormatVersion},
                     {"program", document.program},
                     {"redacted", document.redacted},
                     {"blobs", {{"sizes", std::move(sizes)}, {"zlib", Base64Encode(compressed)}}},
                     {"shapes", std::move(shapes)},
                     {"calls", std::move(calls)}};
  // Written without indentation or line breaks. With the replace handler, invalid UTF-8 in a text
  // becomes a replacement character, where the default handler would throw. Such a text does not
  // come back byte for byte, whereas blobs do, being base64.
  return text.dump(-1, ' ', false, json::error_handler_t::replace);
}

// compressBound gives the largest size the output can reach, so the buffer is made that big first
// and cut afterwards. size goes into compress2 as the room available and comes out as the length
// used.
bool Compress(std::string_view text, std::string& compressed) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  compressed.resize(size);
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 6) != Z_OK)
    return false;
  compressed.resize(size);
  return true;
}

// Writes beside the target and renames at the end, so a write that fails halfway leaves an earlier
// capture at this path as it was. error is set only on failure.
bool WriteCaptureFile(const std::string& path, const CaptureDocument& document, std::string& error) {
  std::string bytes;
  if (!Compress(DocumentText(document), bytes)) {
    error = "cannot compress the capture";
    return false;
  }
  const std::filesystem::path target = PathFromUtf8(path);
  // += appends to the name without a separator, so "a.x" becomes "a.x.part" in the same directory.
  // Staying there keeps the rename within one volume.
  std::filesystem::path part = target;
  part += ".part";
  {
    // The surrounding block closes the stream before the rename below; Windows would refuse to
    // rename the file while it is open here.
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    // The explicit flush makes a full disk show up here. Left to the destructor, the failed write
    // would go unreported and a cut file would be renamed into place.
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
      error = "cannot write " + path;
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      return false;
    }
  }
  std::error_code renamed;
  // Replaces an existing file at the target.
  std::filesystem::rename(part, target, renamed);
  if (renamed) {
    // The message is taken before remove runs, because remove reuses the same error code and
    // overwrites it.
    error = "cannot write " + path + ": " + renamed.message();
    std::filesystem::remove(part, renamed);
    return false;
  }
  return true;
}

// Inflates piece by piece so that maxBytes holds during the work and not just at the end: a small
// input that expands enormously is given up at the first piece past the limit. After a failure
// text may hold the part decoded until then.
bool Decompress(std::string_view compressed, uint64_t maxBytes, std::string& text, std::string& error) {
  text.clear();
  // The zeroed structure matters: inflateInit reads the allocator fields, where null selects
  // zlib's own, and the input fields. Once it has succeeded, each way out has to call inflateEnd
  // or the stream's memory leaks.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    error = "cannot start decompressing";
    return false;
  }
  // zlib declares its input pointer without const but does not write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  // A capture's document is mostly repeated text: most decompress to a few
  // dozen times their size.
  text.reserve(static_cast<size_t>(std::min({maxBytes, uint64_t{compressed.size()} * 48, uint64_t{64} << 20})));
  char chunk[1 << 16];
  int status = Z_OK;
  // Continues while inflate makes progress. A complete stream ends with Z_STREAM_END. For one cut
  // short, the call after the input runs out can do nothing and returns Z_BUF_ERROR, which also
  // ends the loop.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - stream.avail_out;
    // Tested before appending, so text never grows past the limit. Output of exactly maxBytes
    // passes.
    if (text.size() + produced > maxBytes) {
      inflateEnd(&stream);
      error = "decompresses to more than " +
              (maxBytes >= (1u << 20) ? std::to_string(maxBytes >> 20) + " MiB" : std::to_string(maxBytes) + " bytes");
      return false;
    }
    text.append(chunk, produced);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  // The end of the stream alone is not enough: the input has to be used up as well, which rules
  // out bytes appended to a valid capture.
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  const bool cut = status == Z_BUF_ERROR || (status == Z_OK);
  inflateEnd(&stream);
  if (whole) return true;
  // A whole document has already returned, so reaching the end of the stream here means input was
  // left over. Other codes, such as Z_DATA_ERROR for a bad header or checksum, count as corrupt.
  if (status == Z_STREAM_END) error = "bytes follow the end of the compressed document";
  else if (cut) error = "truncated: the compressed document ends early";
  else error = "corrupt: not a zlib-compressed capture";
  return false;
}

namespace {

// The byte list: its sizes, and their bytes packed together, compressed and base64.
bool ReadBlobs(Checker& c, const json& blobs, std::vector<std::string>& list) {
  if (!c.Object(blobs, "capture.blobs", {"sizes", "zlib"})) return false;
  const json& sizes = blobs.at("sizes");
  if (!sizes.is_array() || sizes.size() > kMaxCalls)
    return c.Fail("capture.blobs.sizes", "not a list of at most " + std::to_string(kMaxCalls));
  // The sizes are added up before anything is decoded, because the sum serves as the limit for
  // decompressing.
  uint64_t total = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (!sizes[i].is_number_unsigned() || sizes[i].get<uint64_t>() > kMaxTransferBytes)
      return c.Fail("capture.blobs.sizes[" + std::to_string(i) + "]", "not a size from 0 to " +
                                                                       std::to_string(kMaxTransferBytes));
    total += sizes[i].get<uint64_t>();
  }
  if (total > kMaxBlobBytes)
    return c.Fail("capture.blobs.sizes", "more than " + std::to_string(kMaxBlobBytes >> 20) + " MiB in all");
  const json& zlib = blobs.at("zlib");
  if (!zlib.is_string()) return c.Fail("capture.blobs.zlib", "not a text");
  std::string compressed, packed, problem;
  if (!Base64Decode(zlib.get_ref<const std::string&>(), compressed)) return c.Fail("capture.blobs.zlib", "not base64");
  // With total as the limit, a stream holding more than the sizes say stops inside Decompress; one
  // holding less is caught by the comparison that follows.
  if (!Decompress(compressed, total, packed, problem)) return c.Fail("capture.blobs.zlib", problem);
  if (packed.size() != total)
    return c.Fail("capture.blobs.zlib", "holds " + std::to_string(packed.size()) + " bytes where the sizes say " +
                                            std::to_string(total));
  list.reserve(sizes.size());
  size_t at = 0;
  // Sizes 3, 0 and 5 cut the eight packed bytes at offsets 0, 3 and 3. The size 0 still adds an
  // empty blob, without which the later places in the calls would shift.
  for (const json& size : sizes) {
    list.push_back(packed.substr(at, size.get<size_t>()));
    at += size.get<size_t>();
  }
  return true;
}

// A request's data or reply: null, or a place in the byte list.
bool ReadPlace(Checker& c, const json& value, size_t blobs, size_t call, int item, uint32_t& blob) {
  if (value.is_null()) {
    blob = kNoBlob;
    return true;
  }
  // Compared as 64 bits before narrowing, so 4294967296 is refused rather than wrapping to place
  // 0. With three blobs, places 0 to 2 pass.
  if (!value.is_number_unsigned() || value.get<uint64_t>() >= blobs)
    return c.Fail("capture.calls[" + std::to_string(call) + "][" + std::to_string(item) + "]",
                  "neither null nor a place in capture.blobs");
  blob = value.get<uint32_t>();
  return true;
}

}  // namespace

// Clears document first and fills it section by section, so after a failure it holds whatever was
// read until then. Use it only when the result is true.
bool ParseDocumentText(std::string_view text, CaptureDocument& document, std::string& error) {
  document = CaptureDocument{};
  // The last argument turns exceptions off: malformed JSON gives a discarded value to test for.
  // root is not const because the shapes' arguments and answers are moved out of it below.
  json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) {
    error = "the document is not valid JSON";
    return false;
  }
  Checker c(error);
  if (!c.Object(root, "capture", {"format", "version", "program", "redacted", "blobs", "shapes", "calls"})) return false;
  if (root.at("format") != kFormatName) return c.Fail("capture.format", std::string("not \"") + kFormatName + "\"");
  if (!root.at("version").is_number_unsigned()) return c.Fail("capture.version", "not a version number");
  if (root.at("version") != kFormatVersion)
    return c.Fail("capture.version", "version " + root.at("version").dump() + " is not one this program reads (" +
                                         std::to_string(kFormatVersion) + ")");
  if (!c.Text(root, "program", "capture")) return false;
  document.program = root.at("program").get<std::string>();
  const json& redacted = root.at("redacted");
  if (!redacted.is_array() || redacted.size() > 16) return c.Fail("capture.redacted", "not a list of at most 16 texts");
  for (const json& item : redacted) {
    if (!item.is_string() || item.get_ref<const std::string&>().size() > 256)
      return c.Fail("capture.redacted", "holds something other than a short text");
    document.redacted.push_back(item.get<std::string>());
  }
  if (!ReadBlobs(c, root.at("blobs"), document.blobs)) return false;

  json& shapes = root.at("shapes");
  if (!shapes.is_array() || shapes.size() > kMaxCalls)
    return c.Fail("capture.shapes", "not a list of at most " + std::to_string(kMaxCalls));
  document.shapes.reserve(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    const std::string place = "capture.shapes[" + std::to_string(i) + "]";
    json& item = shapes[i];
    if (!c.Object(item, place, {"op", "args", "result"}) || !c.Text(item, "op", place, 64)) return false;
    // Moving empties the "args" and "result" of item, so from here on the checks have to look at
    // shape. It joins the document only after CheckShape accepts it, which lets the calls below
    // read its arguments unchecked.
    Shape shape{item.at("op").get<std::string>(), std::move(item.at("args")), std::move(item.at("result"))};
    if (!CheckShape(c, shape, place)) return false;
    document.shapes.push_back(std::move(shape));
  }

  const json& calls = root.at("calls");
  if (!calls.is_array() || calls.size() > kMaxCalls)
    return c.Fail("capture.calls", "not a list of at most " + std::to_string(kMaxCalls));
  document.calls.reserve(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const json& item = calls[i];
    const auto place = [i](const char* part) { return "capture.calls[" + std::to_string(i) + "]" + part; };
    // The order of the tests matters: item[0] may be read only once item is known to be a list
    // with something in it. The bound makes the lookup in document.shapes below valid.
    if (!item.is_array() || item.empty() || !item[0].is_number_unsigned() ||
        item[0].get<uint64_t>() >= document.shapes.size())
      return c.Fail(place(""), "not a list starting with a place in capture.shapes");
    Call call;
    call.shape = item[0].get<uint32_t>();
    const Shape& shape = document.shapes[call.shape];
    if (shape.op != "ScsiPassThrough") {
      if (item.size() != 1) return c.Fail(place(""), "not [shape]: a call that moves no bytes");
      document.calls.push_back(call);
      continue;
    }
    // Both places have to be written out even when they are null, so a request without recorded
    // bytes reads [4,null,null].
    if (item.size() != 3) return c.Fail(place(""), "not [shape, data, reply]: a request");
    if (!ReadPlace(c, item[1], document.blobs.size(), i, 1, call.sent) ||
        !ReadPlace(c, item[2], document.blobs.size(), i, 2, call.reply))
      return false;
    // The check of the shape has already limited "dir" to "in" or "out" and "length" to an
    // unsigned number, so neither line can throw or meet a third case.
    const bool reads = shape.args.at("dir") == "in";
    const uint64_t length = shape.args.at("length").get<uint64_t>();
    // Data sent has to fill the buffer exactly, while a reply may be shorter: a read of 255 bytes
    // may hold a reply of 36, but a send of 255 needs all 255. Null passes in either direction.
    if (call.sent != kNoBlob) {
      if (reads) return c.Fail(place("[1]"), "data sent with a request that reads");
      if (document.blobs[call.sent].size() != length) return c.Fail(place("[1]"), "not as long as the request's buffer");
    }
    if (call.reply != kNoBlob) {
      if (!reads) return c.Fail(place("[2]"), "a reply to a request that sends");
      if (document.blobs[call.reply].size() > length) return c.Fail(place("[2]"), "longer than the request's buffer");
    }
    document.calls.push_back(call);
  }
  return true;
}

// Applies two separate limits, one to the compressed bytes and one to the text they expand to.
bool ParseCaptureBytes(std::string_view bytes, CaptureDocument& document, std::string& error,
                       uint64_t maxDocumentBytes) {
  if (bytes.size() > kMaxFileBytes) {
    error = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    return false;
  }
  // Given its own message because Decompress would describe no input at all as truncated.
  if (bytes.empty()) {
    error = "empty";
    return false;
  }
  std::string text;
  return Decompress(bytes, maxDocumentBytes, text, error) && ParseDocumentText(text, document, error);
}

// Gathers the first cause in problem and adds the path in one place at the end, giving for example
// "the capture a.x: empty". A file that cannot be read leaves document untouched, since only the
// parser clears it.
bool LoadCaptureFile(const std::string& path, CaptureDocument& document, std::string& error) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code failed;
  const auto status = std::filesystem::status(file, failed);
  std::string problem;
  // The branches run from the plainest cause to the size, and each is reached only if those before
  // it found nothing. size, declared in the third condition, is still in scope for the fourth.
  if (!std::filesystem::exists(status)) problem = "no such file";
  else if (!std::filesystem::is_regular_file(status)) problem = "not a file";
  else if (const uint64_t size = std::filesystem::file_size(file, failed); failed) problem = failed.message();
  else if (size > kMaxFileBytes) problem = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
  std::string bytes;
  if (problem.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) problem = "cannot be read";
    // Reads to the end of the file. If opening failed, this yields nothing and the problem noted
    // above stands.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end is normal and sets other flags; bad() reports a real read error, which
    // would otherwise pass as a shorter file.
    if (in.bad()) problem = "cannot be read";
  }
  // ParseCaptureBytes measures the size again on the bytes actually read, which covers a file that
  // grew after the check above.
  if (problem.empty() && ParseCaptureBytes(bytes, document, problem)) return true;
  error = "the capture " + path + ": " + problem;
  return false;
}

}  // namespace capture
