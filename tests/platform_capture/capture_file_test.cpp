// The capture file: what a recording backend notes reads back and replays,
// and a bad file is refused with its problem named.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/trace.h"
#include "platform/capture/capture_backends.h"
#include "platform/capture/capture_file.h"
#include "platform/capture/redact.h"
#include "platform/sim/sim_backend.h"
#include "sim/scenario.h"

namespace {

using nlohmann::json;

// The byte list of a document: the sizes, and the bytes packed, compressed and base64.
json Blobs(const std::vector<std::string>& blobs) {
  // The blobs are packed without separators, so the sizes are the only way to split them again:
  // two blobs of 3 bytes give [3, 3] and 6 packed bytes.
  json sizes = json::array();
  std::string packed, compressed;
  for (const std::string& blob : blobs) {
    sizes.push_back(blob.size());
    packed += blob;
  }
  EXPECT_TRUE(capture::Compress(packed, compressed));
  return {{"sizes", sizes}, {"zlib", capture::Base64Encode(compressed)}};
}

// A small document: a disk list, and one request reading 8 bytes whose reply
// is blob 0.
json SmallDocument() {
  // A shape holds an operation with its arguments and result, and a call points at it by index:
  // [0] is the disk list, [1, null, 0] is the request, with no data sent and blob 0 as its reply.
  // Inquiry() must keep building the same request as shape 1, or replay finds no answer to it.
  json document = json::parse(R"({"format":"velmar-capture","version":2,"program":"test","redacted":[],
    "shapes":[
      {"op":"ListDiskInterfaces","args":{},"result":{"ok":true,"entries":[{"path":"disk0","detailOk":true}]}},
      {"op":"ScsiPassThrough",
       "args":{"path":"disk0","cdb":"EgAAAAgA","dir":"in","length":8,"pathId":0,"targetId":1,"lun":0,"timeout":10},
       "result":{"opened":true,"ok":true,"status":0,"transferred":8,"lastError":0,"timedOut":false}}],
    "calls":[[0],[1,null,0]]})");
  // Three bytes for a request of 8: replay has to fill up the rest, and the size cases among the
  // bad documents count on the 3.
  document["blobs"] = Blobs({"\x01\x02\x03"});
  return document;
}

// A capture file is the document's JSON text as one zlib stream, so this gives the bytes
// ParseCaptureBytes takes.
std::string Compressed(const std::string& text) {
  std::string bytes;
  EXPECT_TRUE(capture::Compress(text, bytes));
  return bytes;
}

// The request keeps only the pointer: the caller's buffer must hold at least 8 bytes and outlive
// the request.
platform::ScsiPassThroughRequest Inquiry(uint8_t* buffer) {
  platform::ScsiPassThroughRequest request;
  // Byte 4 is the allocation length of a SCSI INQUIRY and agrees with the request's length of 8.
  const uint8_t cdb[] = {0x12, 0, 0, 0, 8, 0};
  std::copy(std::begin(cdb), std::end(cdb), request.cdb);
  request.cdbLength = 6;
  request.targetId = 1;
  request.direction = platform::ScsiDirection::In;
  request.buffer = buffer;
  request.length = 8;
  request.timeOutSeconds = 10;
  return request;
}

TEST(CaptureFile, Base64RoundTripsAndRefusesWhatIsNotBase64) {
  // Lengths 0 to 3 reach every padding form. The last string starts with a zero byte, so its
  // length has to be given or it would end up empty.
  for (const std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                  std::string("\0\xff\x10\x80", 4)}) {
    std::string decoded;
    ASSERT_TRUE(capture::Base64Decode(capture::Base64Encode(bytes), decoded));
    EXPECT_EQ(decoded, bytes);
  }
  // The first three bytes fill one group, and the fourth is left alone in a group with two padding
  // signs.
  EXPECT_EQ(capture::Base64Encode("abcd"), "YWJjZA==");
  std::string decoded;
  // In turn: a padding sign missing, data after padding, a character outside the alphabet, unused
  // bits that are not zero, padding alone, and data after a finished end. The fourth would give
  // the same bytes as the good text above if those bits were ignored, so one value would have two
  // spellings.
  for (const char* bad : {"YWJjZA=", "YW=j", "YW*j", "YWJjZB==", "====", "YQ==YQ=="})
    EXPECT_FALSE(capture::Base64Decode(bad, decoded)) << bad;
}

TEST(CaptureFile, ARequestIsAnsweredByItsBytesInOrderAndAnUnheldOneFailsWithATraceLine) {
  json document = SmallDocument();
  document["blobs"] = Blobs({"\x01\x02\x03", "\x04\x05\x06"});
  // A second call of the same shape with blob 1 as its reply, so one request has two recorded
  // answers.
  document["calls"].push_back({1, nullptr, 1});
  capture::CaptureDocument loaded;
  std::string error;
  ASSERT_TRUE(capture::ParseCaptureBytes(Compressed(document.dump()), loaded, error)) << error;
  capture::ReplayBackend replay(loaded);
  uint8_t buffer[8];
  // Two identical requests get their two answers in order, then the first again.
  for (const std::vector<uint8_t> expected : {std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0},
                                              std::vector<uint8_t>{4, 5, 6, 0, 0, 0, 0, 0},
                                              std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}}) {
    // The filler shows that replay writes the whole buffer: the five bytes after the 3-byte reply
    // must come out as 0, not 0xEE.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const platform::ScsiPassThroughResult result = replay.ScsiPassThrough("disk0", Inquiry(buffer));
    EXPECT_TRUE(result.requestOk);
    // The count is the recorded one, 8, although the blob holds only 3 bytes.
    EXPECT_EQ(result.transferred, 8u);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(buffer), std::end(buffer)), expected);
  }
  // Set up before the requests that fail, so that their trace lines are collected in it.
  trace::Capture traced;
  platform::ScsiPassThroughRequest other = Inquiry(buffer);
  // One changed command byte is enough to make it another request; the nearest recorded answer
  // must not be given instead.
  other.cdb[4] = 9;
  const platform::ScsiPassThroughResult missing = replay.ScsiPassThrough("disk0", other);
  EXPECT_FALSE(missing.requestOk);
  EXPECT_NE(missing.lastError, 0u);
  // The disk's path belongs to the match as well: the same command to another disk has no answer.
  EXPECT_EQ(replay.ScsiPassThrough("disk1", Inquiry(buffer)).requestOk, false);
  // The changed command and the other disk. The third good request, answered by starting over,
  // does not count.
  EXPECT_EQ(replay.Unanswered(), 2u);
  EXPECT_NE(traced.Text().find("Replay: the capture holds no answer to ScsiPassThrough"), std::string::npos);
  std::vector<platform::InterfaceEntry> disks;
  // Requests without an answer do not disturb the rest: the disk list still comes back.
  EXPECT_TRUE(replay.ListDiskInterfaces(disks));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].path, "disk0");
}

// Each bad document, changed from the small one, and the problem it is refused with.
struct BadDocument {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture and each works only on the
  // document it is handed.
  void (*change)(json&);
  const char* problem;
};

// Several cases sit just past a limit: 9 bytes transferred for a length of 8, or a blob size of 1
// << 24 = 16777216 where 16777215 is the largest. In the problems, calls[1] is the request and
// shapes[1] its description.
const BadDocument kBadDocuments[] = {
    {"reply longer than the buffer", [](json& d) { d["blobs"] = Blobs({"123456789"}); },
     "capture.calls[1][2]: longer than the request's buffer"},
    {"transferred beyond the buffer", [](json& d) { d["shapes"][1]["result"]["transferred"] = 9; },
     "capture.shapes[1].result.transferred: more than the request's buffer holds"},
    {"reply names no blob", [](json& d) { d["calls"][1][2] = 5; },
     "capture.calls[1][2]: neither null nor a place in capture.blobs"},
    {"blobs not base64", [](json& d) { d["blobs"]["zlib"] = "AQI*"; }, "capture.blobs.zlib: not base64"},
    {"blobs shorter than their sizes", [](json& d) { d["blobs"]["sizes"][0] = 4; },
     "capture.blobs.zlib: holds 3 bytes where the sizes say 4"},
    {"blobs longer than their sizes", [](json& d) { d["blobs"]["sizes"][0] = 2; },
     "capture.blobs.zlib: decompresses to more than 2 bytes"},
    {"blob larger than a request", [](json& d) { d["blobs"]["sizes"][0] = 1u << 24; },
     "capture.blobs.sizes[0]: not a size from 0 to 16777215"},
    {"data sent by a read", [](json& d) { d["calls"][1][1] = 0; },
     "capture.calls[1][1]: data sent with a request that reads"},
    {"request without its bytes", [](json& d) { d["calls"][1] = {1}; },
     "capture.calls[1]: not [shape, data, reply]: a request"},
    {"call names no shape", [](json& d) { d["calls"][0] = {7}; },
     "capture.calls[0]: not a list starting with a place in capture.shapes"},
    {"cdb too long", [](json& d) { d["shapes"][1]["args"]["cdb"] = "AAAAAAAAAAAAAAAAAAAAAAAA"; },
     "capture.shapes[1].args.cdb: longer than 16 bytes"},
    {"unknown operation", [](json& d) { d["shapes"][0]["op"] = "FormatUnit"; },
     "capture.shapes[0].op: not an operation of the backend"},
    {"another version", [](json& d) { d["version"] = 1; },
     "capture.version: version 1 is not one this program reads (2)"},
    {"another format", [](json& d) { d["format"] = "x"; }, "capture.format: not \"velmar-capture\""},
    {"negative length", [](json& d) { d["shapes"][1]["args"]["length"] = -1; },
     "capture.shapes[1].args.length: not a whole number from 0 to 16777215"},
    {"missing result", [](json& d) { d["shapes"][0].erase("result"); }, "capture.shapes[0].result: missing"},
    {"extra key", [](json& d) { d["shapes"][0]["args"]["x"] = 1; }, "capture.shapes[0].args.x: not a key of this place"},
};

TEST(CaptureFile, ABadDocumentIsRefusedWithItsFirstProblemNamed) {
  capture::CaptureDocument loaded;
  std::string error;
  // The unchanged document has to load, so that each refusal below comes from its one change.
  ASSERT_TRUE(capture::ParseCaptureBytes(Compressed(SmallDocument().dump()), loaded, error)) << error;
  for (const BadDocument& bad : kBadDocuments) {
    // Made anew for every case, so that changes do not add up and a later case cannot fail on an
    // earlier one's problem.
    json document = SmallDocument();
    bad.change(document);
    // Cleared so that the message of the case before cannot stand in for a missing one.
    error.clear();
    EXPECT_FALSE(capture::ParseCaptureBytes(Compressed(document.dump()), loaded, error)) << bad.name;
    EXPECT_EQ(error, bad.problem) << bad.name;
  }
}

TEST(CaptureFile, ATruncatedCorruptOrOversizedFileIsRefused) {
  const std::string good = Compressed(SmallDocument().dump());
  // Leading spaces are valid in JSON, so this document is wrong in nothing but its size: 4096
  // spaces and the text exceed the limit of 4096 bytes.
  const std::string big = Compressed(std::string(4096, ' ') + SmallDocument().dump());
  std::string corrupt = good;
  // Flips four bits of the middle byte and keeps the length, so the damage cannot be taken for
  // truncation.
  corrupt[corrupt.size() / 2] ^= 0x55;
  // The truncated case drops 6 bytes, more than the 4-byte checksum that ends a zlib stream. Only
  // the oversized case sets a limit of its own, which spares the test a really huge document.
  const struct {
    const char* name;
    std::string bytes;
    uint64_t maxDocument;
    const char* problem;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 6), capture::kMaxDocumentBytes,
       "truncated: the compressed document ends early"},
      {"corrupt", corrupt, capture::kMaxDocumentBytes, "corrupt: not a zlib-compressed capture"},
      {"not compressed", SmallDocument().dump(), capture::kMaxDocumentBytes, "corrupt: not a zlib-compressed capture"},
      {"bytes after the end", good + "x", capture::kMaxDocumentBytes, "bytes follow the end of the compressed document"},
      {"decompresses too large", big, 4096, "decompresses to more than 4096 bytes"},
      {"empty", "", capture::kMaxDocumentBytes, "empty"},
      {"not JSON", Compressed("{\"format\":"), capture::kMaxDocumentBytes, "the document is not valid JSON"},
  };
  for (const auto& bad : cases) {
    capture::CaptureDocument loaded;
    std::string error;
    EXPECT_FALSE(capture::ParseCaptureBytes(bad.bytes, loaded, error, bad.maxDocument)) << bad.name;
    EXPECT_EQ(error, bad.problem) << bad.name;
  }
}

TEST(CaptureFile, AFileLargerThanTheLimitIsRefusedUnreadAndItsNameSaid) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "velmar_capture_test_oversized.capture";
  // The unnamed stream closes at the end of this statement, so the file exists and is closed
  // before it is resized.
  std::ofstream(path).put('x');
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(path, capture::kMaxFileBytes + 1);  // sparse: nothing is written
  capture::CaptureDocument loaded;
  std::string error;
  EXPECT_FALSE(capture::LoadCaptureFile(path.string(), loaded, error));
  EXPECT_EQ(error, "the capture " + path.string() + ": larger than 64 MiB");
  std::filesystem::remove(path);
  // The same path once the file is gone: a missing file gets its own message, again with the path
  // in it.
  EXPECT_FALSE(capture::LoadCaptureFile(path.string(), loaded, error));
  EXPECT_EQ(error, "the capture " + path.string() + ": no such file");
}

// A capture of the built-in machine's scan and one drive's requests, written
// and read back, replays every call the machine answered.
TEST(CaptureFile, WhatARecordingBackendNotedReadsBackAndReplays) {
  simplatform::SimBackend machine(sim::BuiltinMachine());
  // The recorder passes the calls on to the machine and notes them with their answers, so the
  // document grows out of ordinary backend calls.
  capture::RecordingBackend recorder(machine);
  std::vector<platform::InterfaceEntry> disks;
  ASSERT_TRUE(recorder.ListDiskInterfaces(disks));
  // The requests below go to disks.back(), which needs at least one disk.
  ASSERT_FALSE(disks.empty());
  uint8_t buffer[8];
  const platform::ScsiPassThroughResult answered = recorder.ScsiPassThrough(disks.back().path, Inquiry(buffer));
  // Copied out because the same buffer is overwritten before the replay.
  const std::vector<uint8_t> reply(std::begin(buffer), std::end(buffer));
  const std::string written = capture::DocumentText(recorder.Document());
  capture::CaptureDocument loaded;
  std::string error;
  ASSERT_TRUE(capture::ParseCaptureBytes(Compressed(written), loaded, error)) << error;
  // Writing what was read gives the same text again, so nothing of the document is lost or
  // reordered on the way.
  EXPECT_EQ(capture::DocumentText(loaded), written);
  capture::ReplayBackend replay(loaded);
  std::vector<platform::InterfaceEntry> replayed;
  ASSERT_TRUE(replay.ListDiskInterfaces(replayed));
  ASSERT_EQ(replayed.size(), disks.size());
  for (size_t i = 0; i < disks.size(); ++i) EXPECT_EQ(replayed[i].path, disks[i].path);
  // Wipes the recorded reply, so that the comparison below sees only what replay wrote.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  const platform::ScsiPassThroughResult result = replay.ScsiPassThrough(disks.back().path, Inquiry(buffer));
  // Compared with the machine's own answer instead of a fixed value, so the test holds whether
  // that disk accepts the command or not.
  EXPECT_EQ(result.requestOk, answered.requestOk);
  EXPECT_EQ(result.scsiStatus, answered.scsiStatus);
  EXPECT_EQ(std::vector<uint8_t>(std::begin(buffer), std::end(buffer)), reply);
  EXPECT_EQ(replay.Unanswered(), 0u);
}

TEST(CaptureRedact, AReplacementComesFromTheCounterWithTheOriginalsLengthAndKinds) {
  // The counter is written from the last character backwards, each place in its own kind: digits
  // in base 10, letters in base 26, signs kept. For 1234 in the fifth case, 2 becomes 4 and leaves
  // 123, e becomes t (123 % 26 = 19) and leaves 4, 7 becomes 4, and the remaining places get 0 or
  // A. Binary text counts in base 256, so 0x0102 fills three bytes as 00 01 02.
  const struct {
    const char* original;
    uint64_t n;
    bool binary;
    std::string replaced;
  } cases[] = {
      {"ZR22", 1, false, "AA01"},
      {"ZR22", 27, false, "AA27"},
      {"ZR", 27, false, "BB"},
      {"ab-9", 12, false, "ab-2"},
      {"C15A 07e2", 1234, false, "A00A 04t4"},
      {"\x12\x34\x56", 0x0102, true, std::string("\x00\x01\x02", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(capture::Replacement(c.original, c.n, c.binary), c.replaced) << c.original;
}

// Serial numbers in a device's instance ID and interface path, a PSID in a
// reply, and an NGUID and EUI64 as raw bytes in a reply and as hex text.
TEST(CaptureRedact, EverySecretIsReplacedEverywhereAndTheHeaderSaysWhat) {
  const std::string nguid("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x10\x32\x54\x76\x98\xBA\xDC\xFE", 16);
  const std::string eui64("\xA1\xB2\xC3\xD4\xE5\xF6\x07\x18", 8);
  capture::CaptureDocument document;
  // The second blob holds the NGUID twice, as raw bytes and as lowercase hex, so one secret has to
  // be found in both forms.
  document.blobs = {"SN: ZR4EA539AFA18747 PSID 7E3A91C04B5D", "ns:" + nguid + eui64 + "0123456789abcdef1032547698badcfe"};
  // The instance ID spells the serial in capitals and the interface path below in small letters;
  // both have to be recognised as one.
  document.shapes.push_back({"GetNodeDeviceId", {{"node", 4}}, {{"ok", true}, {"text", "USB\\VID_152D&PID_0583\\DD5641988E3"}}});
  document.shapes.push_back({"ListDiskInterfaces", json::object(),
                             {{"ok", true}, {"entries", {{{"path", "\\\\?\\usbstor#disk#dd5641988e3&0#{x}"}, {"detailOk", true}}}}}});
  document.calls = {{0}, {1}};
  std::vector<capture::Secret> secrets = capture::UsbSerialNumbers(document);
  // Two spellings, one secret, kept as the instance ID writes it.
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_EQ(secrets[0].bytes, "DD5641988E3");
  secrets.push_back({capture::SecretKind::SerialNumber, "ZR4EA539AFA18747"});
  secrets.push_back({capture::SecretKind::SerialNumber, "ZR4EA539AFA18747"});  // counted once
  secrets.push_back({capture::SecretKind::Psid, "7E3A91C04B5D"});
  secrets.push_back({capture::SecretKind::Nguid, nguid});
  secrets.push_back({capture::SecretKind::Eui64, eui64});
  secrets.push_back({capture::SecretKind::Eui64, std::string(8, '\0')});  // none set: kept
  // Redact changes the document in place, so a copy is needed to compare the sizes afterwards.
  const capture::CaptureDocument before = document;
  capture::Redact(document, secrets);
  const std::string text = capture::DocumentText(document);
  for (const std::string original : {std::string("DD5641988E3"), std::string("dd5641988e3"), std::string("ZR4EA539AFA18747"),
                                     std::string("7E3A91C04B5D"), nguid, eui64, std::string("0123456789abcdef1032547698badcfe")}) {
    EXPECT_EQ(text.find(original), std::string::npos) << original;
    // The blobs are searched on their own because the document's text holds them compressed and in
    // base64, where a secret left in would not be seen.
    for (const std::string& blob : document.blobs) EXPECT_EQ(blob.find(original), std::string::npos) << original;
  }
  // Lengths must not change: the sizes list and the replayed replies depend on them.
  for (size_t i = 0; i < before.blobs.size(); ++i) EXPECT_EQ(document.blobs[i].size(), before.blobs[i].size());
  // The bytes around a secret stay as they were.
  EXPECT_EQ(document.blobs[0].substr(0, 4), "SN: ");
  const std::string id = document.shapes[0].result.at("text").get<std::string>();
  const std::string path = document.shapes[1].result.at("entries")[0].at("path").get<std::string>();
  EXPECT_EQ(id.size(), std::string("USB\\VID_152D&PID_0583\\DD5641988E3").size());
  // The same serial in both spellings got the same replacement.
  EXPECT_NE(path.find(capture::Replacement("dd5641988e3", 1, false)), std::string::npos) << path;
  // The counter is 1 because this serial is the first in the list. By the rule of the replacement
  // test it becomes AA0000000A1, and the path gets the same in small letters.
  EXPECT_NE(id.find(capture::Replacement("DD5641988E3", 1, false)), std::string::npos) << id;
  // Two serial numbers, the USB one and the one listed twice; the EUI64 of zeros is not counted,
  // which leaves one.
  EXPECT_EQ(document.redacted,
            (std::vector<std::string>{"serial numbers: 2", "PSIDs: 1", "NGUIDs: 1", "EUI64s: 1"}));
}

}  // namespace
