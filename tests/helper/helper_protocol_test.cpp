// The frames between the programs and velmar-io: what each end admits, and
// how a frame that breaks off or runs too long is told.

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/byteorder.h"
#include "platform/linux/helper_protocol.h"

namespace {

namespace helper = linuxplatform::helper;

// INQUIRY to sdb, 8:16. The data comes in, so nothing follows the disk name: encoded, it is the
// 36-byte header and the 3 bytes of the name, 39 in all. The refusal cases below spoil this body
// at fixed offsets.
helper::Request Inquiry() {
  helper::Request request;
  request.disk = "sdb";
  request.major = 8;
  request.minor = 16;
  request.cdb[0] = 0x12;
  request.cdb[4] = 40;
  request.cdbLength = 12;
  request.dataIn = true;
  request.timeOutSeconds = 10;
  request.length = 40;
  return request;
}

// Starts from Inquiry, so cdb[4] = 40 and the numbers 8:16 stay as set there. The name sdaa and
// those numbers are not one disk's, yet ParseRequest has to admit them: it judges the form of a
// request, not which disk it means.
helper::Request VendorWrite() {
  helper::Request request = Inquiry();
  request.disk = "sdaa";
  request.cdb[0] = 0xA1;
  request.dataIn = false;
  request.length = 512;
  request.data.assign(512, 0);
  // The first and last bytes are not zero, so data that comes back shifted or cut at either end
  // cannot compare equal.
  request.data[0] = 0xFF;
  request.data[511] = 0x5A;
  return request;
}

TEST(HelperProtocol, RequestsAndAnswersComeBackAsTheyWereSent) {
  helper::Request shortest = Inquiry(), longest = VendorWrite();
  // 1 and 60 s are the ends of the range ParseRequest admits; 0 and 61 are refused in the next
  // test.
  shortest.timeOutSeconds = 1;
  longest.timeOutSeconds = 60;
  for (const helper::Request& sent : {Inquiry(), VendorWrite(), shortest, longest}) {
    const std::vector<uint8_t> body = helper::EncodeRequest(sent);
    std::string why;
    const std::optional<helper::Request> read = helper::ParseRequest(body.data(), body.size(), &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->disk, sent.disk);
    EXPECT_EQ(read->major, sent.major);
    EXPECT_EQ(read->minor, sent.minor);
    // The whole array is compared, not just cdbLength bytes, so the bytes past the 12 in use must
    // come back unchanged too.
    EXPECT_EQ(std::memcmp(read->cdb, sent.cdb, sizeof sent.cdb), 0);
    EXPECT_EQ(read->cdbLength, sent.cdbLength);
    EXPECT_EQ(read->dataIn, sent.dataIn);
    EXPECT_EQ(read->timeOutSeconds, sent.timeOutSeconds);
    EXPECT_EQ(read->length, sent.length);
    EXPECT_EQ(read->data, sent.data);
  }
  helper::Answer sent;
  sent.opened = sent.requestOk = true;
  sent.scsiStatus = 0x02;
  sent.error = 0;
  sent.transferred = 36;
  sent.sense = {0x70, 0, 0x05};
  sent.data.assign(36, 0x41);
  const std::vector<uint8_t> body = helper::EncodeAnswer(sent);
  // An answer is judged against its request, so ParseAnswer is given the direction and the length
  // asked for. The 36 bytes transferred fit within 40.
  const std::optional<helper::Answer> read = helper::ParseAnswer(body.data(), body.size(), true, 40);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->opened);
  EXPECT_TRUE(read->requestOk);
  EXPECT_FALSE(read->timedOut);
  EXPECT_EQ(read->scsiStatus, 0x02);
  EXPECT_EQ(read->transferred, 36u);
  EXPECT_EQ(read->sense, sent.sense);
  EXPECT_EQ(read->data, sent.data);
}

TEST(HelperProtocol, TheHelperRefusesEveryRequestOutOfBounds) {
  struct Case {
    const char* what;
    // Works on the encoded bytes, not on a Request, so that a case can also cut the body short or
    // make its lengths disagree.
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* why;
  };
  // The offsets follow the encoded header: version at 0, direction at 1, CDB length at 2, name
  // length at 3, the CDB from 4, the time-out at 20, the transfer length at 24 and the name from
  // 36. Some cases break more than one rule, and the expected text then fixes which check comes
  // first: a CDB length of 0 also leaves 0x12 past that length, but the length is what must be
  // told.
  const Case cases[] = {
      {"a header cut short", [](std::vector<uint8_t>& b) { b.resize(35); }, "shorter than its header"},
      {"another version", [](std::vector<uint8_t>& b) { b[0] = 2; }, "another version"},
      {"an unknown direction", [](std::vector<uint8_t>& b) { b[1] = 2; }, "no such direction"},
      {"a CDB of 0 bytes", [](std::vector<uint8_t>& b) { b[2] = 0; }, "a CDB length out of 1 to 16"},
      {"a CDB of 17 bytes", [](std::vector<uint8_t>& b) { b[2] = 17; }, "a CDB length out of 1 to 16"},
      {"CDB bytes past its length", [](std::vector<uint8_t>& b) { b[4 + 15] = 1; }, "CDB bytes past its length"},
      {"an empty disk name", [](std::vector<uint8_t>& b) { b[3] = 0; }, "a disk name length out of bounds"},
      {"a disk name of 16 bytes", [](std::vector<uint8_t>& b) { b[3] = 16; }, "a disk name length out of bounds"},
      {"a partition's name", [](std::vector<uint8_t>& b) { b.back() = '1'; }, "a disk name that is no SCSI disk's"},
      {"a path for a name",
       [](std::vector<uint8_t>& b) {
         // Drops "sdb" and keeps the bare header. The new name and its length of 6 then agree, so
         // the refusal has to come from the name itself.
         b.resize(36);
         for (char c : std::string("../sda")) b.push_back(static_cast<uint8_t>(c));
         b[3] = 6;
       },
       "a disk name that is no SCSI disk's"},
      {"no time-out", [](std::vector<uint8_t>& b) { PutLE32(&b[20], 0); }, "a time-out out of 1 to 60 s"},
      {"a time-out past a minute", [](std::vector<uint8_t>& b) { PutLE32(&b[20], 61); }, "a time-out out of 1 to 60 s"},
      {"a time-out of years", [](std::vector<uint8_t>& b) { PutLE32(&b[20], 0xFFFFFFFF); }, "a time-out out of 1 to 60 s"},
      {"a transfer past the limit", [](std::vector<uint8_t>& b) { PutLE32(&b[24], helper::kMaxTransferLength + 1); },
       "a transfer longer than allowed"},
      {"data in with data", [](std::vector<uint8_t>& b) { b.push_back(0); }, "a length that does not match its fields"},
      {"a name longer than said", [](std::vector<uint8_t>& b) { b[3] = 2; }, "a length that does not match its fields"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body = helper::EncodeRequest(Inquiry());
    c.spoil(body);
    std::string why;
    EXPECT_FALSE(helper::ParseRequest(body.data(), body.size(), &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  // Data out must be there, all of it.
  std::vector<uint8_t> body = helper::EncodeRequest(VendorWrite());
  // Leaves 511 of the 512 bytes that the length field still announces.
  body.pop_back();
  EXPECT_FALSE(helper::ParseRequest(body.data(), body.size()));
}

TEST(HelperProtocol, TheProgramsRefuseEveryAnswerOutOfBounds) {
  struct Case {
    const char* what;
    bool dataIn;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // An answer's header is 16 bytes: flags at 0, sense length at 2, a reserved byte at 3, the count
  // transferred at 8 and the data length at 12, with the data after it. The request is taken to
  // have asked for 40 bytes, so 41 is the first count too many.
  const Case cases[] = {
      {"a header cut short", true, [](std::vector<uint8_t>& b) { b.resize(15); }},
      {"unknown flags", true, [](std::vector<uint8_t>& b) { b[0] = 8; }},
      {"a reserved byte set", true, [](std::vector<uint8_t>& b) { b[3] = 1; }},
      {"sense past its limit", true, [](std::vector<uint8_t>& b) { b[2] = 33; }},
      {"more transferred than asked for", true, [](std::vector<uint8_t>& b) { PutLE32(&b[8], 41); }},
      {"more data than asked for", true,
       [](std::vector<uint8_t>& b) {
         // The body grows along with the field, so that its size agrees with the data length and
         // does not give the case away.
         PutLE32(&b[12], 41);
         b.resize(16 + 41);
       }},
      {"data to a request that sent data", false, [](std::vector<uint8_t>&) {}},
      {"a data length the body does not hold", true, [](std::vector<uint8_t>& b) { PutLE32(&b[12], 40); }},
      {"a body longer than its fields", true, [](std::vector<uint8_t>& b) { b.push_back(0); }},
  };
  helper::Answer answer;
  answer.opened = answer.requestOk = true;
  // Admitted as it stands for a request that reads 40 bytes. That is why the case with an empty
  // spoil can show that dataIn = false alone gets it refused.
  answer.transferred = 4;
  answer.data = {1, 2, 3, 4};
  for (const Case& c : cases) {
    std::vector<uint8_t> body = helper::EncodeAnswer(answer);
    c.spoil(body);
    std::string why;
    EXPECT_FALSE(helper::ParseAnswer(body.data(), body.size(), c.dataIn, 40, &why)) << c.what;
    // Only some reason is asked for, not a certain text, so the order of ParseAnswer's checks is
    // left open here.
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(HelperProtocol, OnlyWholeScsiDisksAreAdmitted) {
  struct Case {
    unsigned major, minor;
    bool whole;
  };
  // Linux gives SCSI disks the majors 8, 65 to 71 and 128 to 135, with 16 minors to a disk, the
  // first being the whole disk. So 8:16 is a disk and 8:17 its first partition. 8:256 is a
  // multiple of 16 but past the 16 disks of a major, and 72, 127 and 136 lie just outside the
  // ranges.
  const Case cases[] = {
      {8, 0, true},     {8, 16, true},   {8, 240, true},   {65, 32, true},   {71, 0, true},  {128, 0, true},
      {135, 240, true}, {8, 1, false},   {8, 17, false},   {8, 256, false},  {7, 0, false},  {72, 0, false},
      {127, 0, false},  {136, 0, false}, {259, 0, false},  {11, 0, false},   {0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(helper::IsWholeScsiDisk(c.major, c.minor), c.whole) << c.major << ":" << c.minor;
}

TEST(HelperProtocol, FramesThatBreakOffOrRunTooLongAreTold) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sent;
    helper::FrameRead read;
  };
  // A frame is a 4-byte little-endian length and then the body. An end before the first byte is
  // Closed, an end anywhere later is Broken. 0x11 is 17, one more than the limit of 16 given to
  // ReadFrame, and is told from the length alone, with no body sent.
  const Case cases[] = {
      {"nothing before the end", {}, helper::FrameRead::Closed},
      {"a length cut short", {4, 0}, helper::FrameRead::Broken},
      {"a body cut short", {4, 0, 0, 0, 1, 2}, helper::FrameRead::Broken},
      {"a length past the limit", {0x11, 0, 0, 0}, helper::FrameRead::TooLong},
      {"an empty body", {0, 0, 0, 0}, helper::FrameRead::Ok},
      {"a whole frame", {2, 0, 0, 0, 7, 9}, helper::FrameRead::Ok},
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // These few bytes fit in the socket's buffer, so writing them needs no reader at work. Closing
    // this end afterwards lets ReadFrame meet the end of the stream where it would otherwise wait
    // for more.
    ASSERT_EQ(::write(ends[0], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    ::close(ends[0]);
    std::vector<uint8_t> body;
    EXPECT_EQ(helper::ReadFrame(ends[1], 16, body), c.read) << c.what;
    // The body is compared only for Ok, as the other cases may hold fewer than the 4 length bytes
    // skipped here.
    if (c.read == helper::FrameRead::Ok) {
      EXPECT_EQ(body, std::vector<uint8_t>(c.sent.begin() + 4, c.sent.end())) << c.what;
    }
    ::close(ends[1]);
  }
  // A reader that has gone: the writer is told, and no signal ends it.
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ::close(ends[1]);
  EXPECT_FALSE(helper::WriteFrame(ends[0], {1, 2, 3}));
  ::close(ends[0]);
}

}  // namespace
