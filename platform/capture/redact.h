#pragma once
// Privacy before a capture leaves the lab: every serial number, PSID, NGUID
// and EUI64 replaced throughout the capture (the requests' bytes and replies,
// the device lists, names and instance IDs), each by a value of the same
// length and the same kind of characters made from a counter (a serial
// number has too little entropy to hide behind a hash).

#include <string>
#include <vector>

#include "platform/capture/capture_file.h"

namespace capture {

enum class SecretKind { SerialNumber, Psid, Nguid, Eui64 };

struct Secret {
  SecretKind kind;
  std::string bytes;  // a text (serial number, PSID) or the raw bytes (NGUID, EUI64)
};

// The USB serial numbers the device tree's instance IDs hold
// ("USB\VID_152D&PID_0583\<serial>"; an ID whose last part holds '&' is a
// location, not a serial).
std::vector<Secret> UsbSerialNumbers(const CaptureDocument& document);

// The serial numbers of the NVMe Identify Controller pages the replies hold
// (a 4096-byte read whose bytes 4 to 23, the serial number, and 24 to 63,
// the model, are printable text): also of drives no report names, such as
// one in loader firmware.
std::vector<Secret> IdentifySerialNumbers(const CaptureDocument& document);

// Replaces each secret everywhere in the document and says in its header
// what was replaced. A text is replaced as written and in upper and lower
// case (instance IDs and interface paths spell it differently); raw bytes
// are also replaced where they appear as hex text. Secrets shorter than 4
// bytes, and NGUIDs and EUI64s that are all zero (none set), are left alone.
void Redact(CaptureDocument& document, const std::vector<Secret>& secrets);

// The replacement of the n-th secret (from 1): each digit, upper-case and
// lower-case letter of original becomes one of its kind, n written into them
// from the right; other bytes stay. Raw bytes (binary) become n, big-endian.
std::string Replacement(const std::string& original, uint64_t n, bool binary);

}  // namespace capture
