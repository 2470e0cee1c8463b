// Reads a report document back into records: the inverse of ReportDocument.
// The document is outside input (a file a user names), so every key is
// checked for its kind and range, every count is bounded, and the first
// problem ends the reading with the place it was found.

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reports/json/report_json.h"

namespace reportjson {

namespace {

// Keys in the order they were written: the firmware's own order of its parameters.
using json = nlohmann::ordered_json;

// The largest tables a drive can describe: 8 channels x 8 CEs of columns,
// 4096 units of 16 bits of address, 128 entries of a bad unit list.
constexpr int kMaxChannels = 16;
constexpr int kMaxCes = 16;
// This comes to 16 x 16 = 256, the most columns an erase count table may have. The lists of flash
// IDs and of bad block rows are held to the same product.
constexpr int kMaxColumns = kMaxChannels * kMaxCes;
// A unit number of 16 bits has 65536 values, 0 to 65535, so a table cannot have more rows than
// this.
constexpr int kMaxUnits = 65536;
// 1,048,576 entries. This caps the lists whose length the drive's geometry does not fix: messages,
// failed commands, bad unit hits and physical blocks.
constexpr size_t kMaxListEntries = 1u << 20;

// Thrown at the first value that does not fit, with the path to it in the text, such as
// "drives[0].sections.smart.powerCycles: not a counter". ReadReportDocument catches it and turns
// it into its problem text, so it does not leave this file.
struct Problem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checked access to the parsed document. Each method takes where, the path of the object it looks
// in, and adds the key to it when it throws, so the message leads to the exact place. Nothing is
// given a default: a value is of the right kind and in range, or the reading ends.
class Reader {
public:
  // The deque belongs to the document being filled and must outlive every record read through this
  // reader, because the records keep plain pointers into its strings.
  explicit Reader(std::deque<std::string>& names) : names_(names) {}

  // The member key of object, which must be there.
  const json& At(const json& object, const char* key, const std::string& where) {
    // Checked before the lookup so that a list or a number standing where an object belongs is
    // reported as that, not as a missing key.
    if (!object.is_object()) throw Problem(where + ": not an object");
    const auto it = object.find(key);
    if (it == object.end()) throw Problem(where + ": no \"" + key + "\"");
    return *it;
  }

  // The range check is made in the 64-bit type the parser stored, before the cast, so a value is
  // refused and never cut short: 300 read as uint8_t throws and does not become 44. A number with
  // a fraction or exponent, even 5.0, is stored as a double and is refused too.
  template <typename T>
  T Integer(const json& value, const std::string& where) {
    // The parser stores whole numbers without a minus sign as unsigned, so they are compared with
    // the largest T only. A value past it falls through to the throw at the end.
    if (value.is_number_unsigned()) {
      const uint64_t v = value.get<uint64_t>();
      if (v <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
    } else if (value.is_number_integer()) {
      // Negative numbers land here. For a signed T both ends are checked, so a driveNumber of -1
      // passes; for an unsigned T the v >= 0 test refuses them.
      const int64_t v = value.get<int64_t>();
      if (std::numeric_limits<T>::is_signed ? v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                                  v <= static_cast<int64_t>(std::numeric_limits<T>::max())
                                            : v >= 0 && static_cast<uint64_t>(v) <= std::numeric_limits<T>::max())
        return static_cast<T>(v);
    }
    throw Problem(where + ": not a whole number in range");
  }
  // Looks up the member and extends the path, so an error names the key itself and not just the
  // object around it.
  template <typename T>
  T Integer(const json& object, const char* key, const std::string& where) {
    return Integer<T>(At(object, key, where), where + "." + key);
  }
  // Both ends are allowed values: low 1 and high 256 accept 1 and 256. The number must fit T
  // before the bounds are looked at, so T has to hold both of them.
  template <typename T>
  T Bounded(const json& object, const char* key, T low, T high, const std::string& where) {
    const T v = Integer<T>(object, key, where);
    if (v < low || v > high) throw Problem(where + "." + key + ": out of range");
    return v;
  }

  bool Bool(const json& object, const char* key, const std::string& where) {
    const json& value = At(object, key, where);
    // Only JSON true and false pass; 0, 1 and "true" are refused.
    if (!value.is_boolean()) throw Problem(where + "." + key + ": not true or false");
    return value.get<bool>();
  }

  std::string String(const json& value, const std::string& where) {
    if (!value.is_string()) throw Problem(where + ": not a string");
    return value.get<std::string>();
  }
  std::string String(const json& object, const char* key, const std::string& where) {
    return String(At(object, key, where), where + "." + key);
  }

  // A drive's text: its bytes in hex under key + "Hex" when it was not
  // valid UTF-8, else the text itself.
  std::string Text(const json& object, const std::string& key, const std::string& where) {
    // When the hex key is there the cleaned text is not looked at, since its replaced bytes cannot
    // be recovered from it. On a value that is not an object, find gives end(), and the String
    // call below then reports the fault through At.
    const auto hex = object.find(key + "Hex");
    if (hex == object.end()) return String(object, key.c_str(), where);
    return Bytes(String(*hex, where + "." + key + "Hex"), where + "." + key + "Hex");
  }

  // Two digits make one byte, in either case: "4a4B" gives the two bytes 0x4A 0x4B. An empty
  // string gives no bytes, which is valid here; callers that need a fixed length check it
  // themselves.
  std::string Bytes(const std::string& hex, const std::string& where) {
    if (hex.size() % 2 != 0) throw Problem(where + ": odd number of hex digits");
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      unsigned value = 0;
      const auto [end, error] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
      // Parsing has to use up both digits. "g1" gives an error code, but "1g" parses as 1 and
      // stops early, so only the test of end catches it.
      if (error != std::errc() || end != hex.data() + 2 * i + 2) throw Problem(where + ": not hex");
      bytes[i] = static_cast<char>(value);
    }
    return bytes;
  }
  // The length must match exactly, so a short or long string is refused and never padded or cut. N
  // counts bytes, not digits: 16 bytes need 32 hex digits.
  template <size_t N>
  std::array<uint8_t, N> HexArray(const json& object, const char* key, const std::string& where) {
    const std::string bytes = Bytes(String(object, key, where), where + "." + key);
    if (bytes.size() != N) throw Problem(where + "." + key + ": not " + std::to_string(N) + " bytes");
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(bytes[i]);
    return out;
  }
  template <typename T, size_t N>
  std::array<T, N> Array(const json& object, const char* key, const std::string& where) {
    const json& list = At(object, key, where);
    // The list must have exactly N elements, because the loop below fills a fixed array by index.
    if (!list.is_array() || list.size() != N) throw Problem(where + "." + key + ": not a list of " + std::to_string(N));
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = Integer<T>(list[i], where + "." + key);
    return out;
  }
  // For lists whose length the document decides, up to 256 bytes. An empty list is accepted and
  // gives an empty vector.
  std::vector<uint8_t> ByteList(const json& object, const char* key, const std::string& where) {
    const json& list = At(object, key, where);
    if (!list.is_array() || list.size() > 256) throw Problem(where + "." + key + ": not a short list");
    std::vector<uint8_t> out;
    for (const json& v : list) out.push_back(Integer<uint8_t>(v, where + "." + key));
    return out;
  }

  // A 128-bit counter written in decimal.
  records::Counter128 Counter(const json& object, const char* key, const std::string& where) {
    const std::string text = String(object, key, where);
    // The largest 128-bit value, 340282366920938463463374607431768211455, has 39 digits, so longer
    // texts are refused before any arithmetic. Leading zeros count toward the 39.
    if (text.empty() || text.size() > 39) throw Problem(where + "." + key + ": not a counter");
    unsigned __int128 value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') throw Problem(where + "." + key + ": not a counter");
      const unsigned __int128 next = value * 10 + static_cast<unsigned>(c - '0');
      // Unsigned arithmetic wraps around past 128 bits, and dividing by 10 then no longer gives
      // the old value back. For 340282366920938463463374607431768211456 the last step wraps to 0,
      // and 0 / 10 differs from the value before it, so it is refused.
      if (next / 10 != value) throw Problem(where + "." + key + ": past 128 bits");
      value = next;
    }
    // The low half comes first, then the high half: 18446744073709551616, which is 2 to the 64th,
    // becomes {0, 1}.
    return {static_cast<uint64_t>(value), static_cast<uint64_t>(value >> 64)};
  }

  // A temperature is an object of its own, and only its "kelvin" member is read; anything else in
  // it is ignored.
  uint16_t Kelvin(const json& object, const char* key, const std::string& where) {
    return Integer<uint16_t>(At(object, key, where), "kelvin", where + "." + key);
  }

  // A name the records point to: kept by the document.
  const char* Name(const std::string& name) { return names_.emplace_back(name).c_str(); }

  // Reads the section's state: false when the document holds only its error.
  bool SectionState(records::Section& section, const json& object, const std::string& where) {
    if (!object.is_object()) throw Problem(where + ": not an object");
    const auto error = object.find("error");
    // An object with "error" as its sole key is a section that failed, and the caller must then
    // read no more of it. An "error" next to other keys is a section that was read and also
    // carries an error text: its values are still required, and the text is kept.
    if (error != object.end() && object.size() == 1) {
      section.Fail(String(*error, where + ".error"));
      return false;
    }
    section.Read();
    if (error != object.end()) section.error = String(*error, where + ".error");
    return true;
  }

  // Takes every member of object as a name with a 32-bit number, in document order, so the set of
  // names is not fixed here. Members of another kind must be listed in others, or Integer throws
  // on them; the caller reads those itself.
  std::vector<records::NamedValue> Named(const json& object, const std::string& where,
                                         std::initializer_list<const char*> others = {}) {
    if (!object.is_object()) throw Problem(where + ": not an object");
    std::vector<records::NamedValue> values;
    for (const auto& [key, value] : object.items()) {
      if (IsOneOf(key, others)) continue;
      values.push_back({Name(key), Integer<uint32_t>(value, where + "." + key)});
    }
    return values;
  }
  // The same walk as Named for members that are true or false. The names go through Name as well,
  // so they stay valid after the parsed JSON is gone.
  std::vector<records::NamedSwitch> Switches(const json& object, const std::string& where,
                                             std::initializer_list<const char*> others) {
    if (!object.is_object()) throw Problem(where + ": not an object");
    std::vector<records::NamedSwitch> values;
    for (const auto& [key, value] : object.items()) {
      if (IsOneOf(key, others)) continue;
      if (!value.is_boolean()) throw Problem(where + "." + key + ": not true or false");
      values.push_back({Name(key), value.get<bool>()});
    }
    return values;
  }

private:
  // Compares the characters, not the pointers, because key comes from the document and the names
  // are literals.
  static bool IsOneOf(const std::string& key, std::initializer_list<const char*> names) {
    for (const char* name : names)
      if (key == name) return true;
    return false;
  }
  // A deque and not a vector: adding at its end leaves the strings already in it where they are.
  // In a vector, growth would move them, and the pointers handed out by Name to short strings,
  // kept inside the string object, would dangle.
  std::deque<std::string>& names_;
};

// Turns the bridge's name back into the chipType number the device list uses. The match is exact,
// case included, and an unknown name ends the reading, as there is no number that would stand for
// it.
uint8_t ChipTypeOf(const std::string& bridge, const std::string& where) {
  if (bridge == "JM583") return 1;
  if (bridge == "ASM2362") return 2;
  if (bridge == "none") return 0;
  throw Problem(where + ".bridge: not a bridge velmar knows");
}

void ReadIdentify(Reader& r, records::IdentifyController& id, const json& j, const std::string& w) {
  // A failed section returns here with its error set and its fields left as they were constructed.
  // The other section readers start in the same way.
  if (!r.SectionState(id, j, w)) return;
  id.vid = r.Integer<uint16_t>(j, "pciVendorId", w);
  id.ssvid = r.Integer<uint16_t>(j, "pciSubsystemVendorId", w);
  id.rab = r.Integer<uint8_t>(j, "recommendedArbitrationBurst", w);
  const std::array<uint8_t, 3> oui = r.HexArray<3>(j, "ieeeOui", w);
  // The document has the three bytes in the reverse of the record's order: "a1b2c3" is stored as
  // {0xC3, 0xB2, 0xA1}.
  id.ieeeOui = {oui[2], oui[1], oui[0]};
  id.cmic = r.Integer<uint8_t>(j, "cmic", w);
  id.mdts = r.Integer<uint8_t>(j, "maximumDataTransferSize", w);
  id.cntlid = r.Integer<uint16_t>(j, "controllerId", w);
  id.ver = r.Integer<uint32_t>(j, "version", w);
  id.rtd3r = r.Integer<uint32_t>(j, "rtd3ResumeLatency", w);
  id.rtd3e = r.Integer<uint32_t>(j, "rtd3EntryLatency", w);
  id.oaes = r.Integer<uint32_t>(j, "optionalAsynchronousEvents", w);
  id.fguid = r.HexArray<16>(j, "fguid", w);
  id.ctratt = r.Integer<uint8_t>(j, "controllerAttributes", w);
  // The record keeps this limit as the drive sends it, counted from zero, while the document gives
  // the real count: 1 is stored as 0 and 256 as 255. It is read as an int because 256 does not fit
  // the byte before the subtraction. The next line does the same.
  id.acl = static_cast<uint8_t>(r.Bounded<int>(j, "abortCommandLimit", 1, 256, w) - 1);
  id.aerl = static_cast<uint8_t>(r.Bounded<int>(j, "asynchronousEventRequestLimit", 1, 256, w) - 1);
  id.elpe = r.Integer<uint8_t>(j, "errorLogPageEntries", w);
  id.mtfa = r.Integer<uint16_t>(j, "maximumTimeForFirmwareActivation", w);
  id.tnvmcap = r.Counter(j, "totalNvmCapacityBytes", w);
  id.namespaceAttributeNotices = r.Bool(j, "namespaceAttributeNotices", w);
  id.firmwareSlot1ReadOnly = r.Bool(j, "firmwareSlot1ReadOnly", w);
  id.securitySendReceive = r.Bool(j, "securitySendReceive", w);
  id.model = r.Text(j, "model", w);
  id.serial = r.Text(j, "serial", w);
  id.firmware = r.Text(j, "firmware", w);
}

// A percentage written from tenths (a 16-bit ratio): back to tenths.
uint16_t Tenths(Reader& r, const json& j, const char* key, const std::string& w) {
  const json& value = r.At(j, key, w);
  if (!value.is_number()) throw Problem(w + "." + key + ": not a number");
  // Rounding is needed because a decimal fraction is seldom exact in a double: 1.1 * 10 comes out
  // slightly above 11, and other values may land just below a whole number, where a plain cast
  // would lose a tenth. So 1.1 gives 11, and the largest value accepted as written is 6553.5,
  // giving 65535.
  const double tenths = std::round(value.get<double>() * 10);
  // Written as a negated range so that a value that compares false with everything, NaN, would be
  // refused too. The check must come before the cast, as converting a double outside the range of
  // uint16_t is undefined.
  if (!(tenths >= 0 && tenths <= 65535)) throw Problem(w + "." + key + ": out of range");
  return static_cast<uint16_t>(tenths);
}

void ReadSettings(Reader& r, records::SsdSettings& s, const json& j, const std::string& w) {
  if (!r.SectionState(s, j, w)) return;
  s.channels = r.Integer<uint8_t>(j, "channels", w);
  s.banks = r.Integer<uint8_t>(j, "banks", w);
  s.ldpcMode = r.Integer<uint8_t>(j, "ldpcMode", w);
  s.defectRatio = Tenths(r, j, "defectBlockPercent", w);
  s.reservedRatio = Tenths(r, j, "reservedBlockPercent", w);
  s.channelMap = r.ByteList(j, "channelMap", w);
  s.bankMap = r.ByteList(j, "bankMap", w);
  records::IdentifyNamespace& ns = s.identifyNamespace;
  const std::string nw = w + ".identifyNamespace";
  // The namespace is a section inside the section, with its own state. When it failed, only its
  // fields are skipped and the rest of the settings are still read.
  if (r.SectionState(ns, r.At(j, "identifyNamespace", w), nw)) {
    const json& n = j["identifyNamespace"];
    // The sector count is a decimal string in the document, not a JSON number, so it is parsed
    // here. The whole text must be used: "12x" stops early and is refused, and a count past 64
    // bits gives an error code.
    const std::string size = r.String(n, "sizeSectors", nw);
    uint64_t sectors = 0;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), sectors);
    if (size.empty() || error != std::errc() || end != size.data() + size.size())
      throw Problem(nw + ".sizeSectors: not a count");
    ns.nsze = sectors;
    ns.nguid = r.HexArray<16>(n, "nguid", nw);
    ns.eui64 = r.HexArray<8>(n, "eui64", nw);
  }
  s.firmwareVersion = r.Text(j, "firmwareVersion", w);
  s.customerId = r.Text(j, "customerId", w);
  s.customerFeatureId = r.Text(j, "customerFeatureId", w);
  // These two texts may be absent on a drive, and the document says so with null. The key itself
  // must still be there, so a missing one is an error and is not taken as absent.
  for (auto [key, field] : {std::pair{"psid", &s.psid}, std::pair{"fullFirmwareName", &s.fullFirmwareName}}) {
    if (r.At(j, key, w).is_null()) field->reset();
    else *field = r.Text(j, key, w);
  }
}

void ReadFlash(Reader& r, records::FlashGeometry& f, const json& j, const std::string& w) {
  if (!r.SectionState(f, j, w)) return;
  f.vendor = r.Integer<uint8_t>(j, "vendor", w);
  f.type = r.Integer<uint8_t>(j, "type", w);
  f.blocksPerDie = r.Integer<uint16_t>(j, "blocksPerDie", w);
  f.pagesPerBlock = r.Integer<uint16_t>(j, "pagesPerBlock", w);
  f.pageSizeKiB = r.Integer<uint16_t>(j, "pageSizeKiB", w);
  f.extendBlocks = r.Integer<uint16_t>(j, "extendBlocks", w);
  f.diesPerCe = r.Integer<uint8_t>(j, "diesPerCe", w);
  f.cesPerPackage = r.Integer<uint8_t>(j, "cesPerPackage", w);
  f.planes = r.Integer<uint8_t>(j, "planes", w);
  f.sectorsPerPage = r.Integer<uint8_t>(j, "sectorsPerPage", w);
  f.blocksPerCe = r.Integer<uint32_t>(j, "blocksPerCe", w);
  f.ceMiB = r.Integer<int64_t>(j, "ceMiB", w);
  f.flashModel = r.Text(j, "flashModel", w);
}

void ReadFlashIds(Reader& r, records::Section& section, std::vector<records::FlashId>& ids, const json& j,
                  const std::string& w) {
  // The state goes into a section of its own, because the IDs are a plain vector with no place for
  // an error.
  if (!r.SectionState(section, j, w)) return;
  const json& list = r.At(j, "ids", w);
  if (!list.is_array() || list.size() > kMaxChannels * kMaxCes) throw Problem(w + ".ids: not a list of IDs");
  for (const json& entry : list) {
    records::FlashId id;
    id.channel = r.Bounded<int>(entry, "channel", 0, kMaxChannels - 1, w + ".ids");
    id.bank = r.Bounded<int>(entry, "bank", 0, kMaxCes - 1, w + ".ids");
    // One chip enable can fail while the others answer. Such an entry has "error" in place of "id"
    // and is kept with read false and no bytes, so its channel and bank still show up. Bounded has
    // already made sure that entry is an object.
    id.read = !entry.contains("error");
    if (id.read) {
      const std::string bytes = r.Bytes(r.String(entry, "id", w + ".ids"), w + ".ids.id");
      if (bytes.size() > 8) throw Problem(w + ".ids.id: longer than 8 bytes");
      id.bytes.assign(bytes.begin(), bytes.end());
    }
    ids.push_back(std::move(id));
  }
}

void ReadSmart(Reader& r, records::StandardSmart& s, const json& j, const std::string& w) {
  if (!r.SectionState(s, j, w)) return;
  s.criticalWarning = r.Integer<uint8_t>(j, "criticalWarning", w);
  s.compositeKelvin = r.Kelvin(j, "compositeTemperature", w);
  s.availableSpare = r.Integer<uint8_t>(j, "availableSparePercent", w);
  s.availableSpareThreshold = r.Integer<uint8_t>(j, "availableSpareThresholdPercent", w);
  s.percentageUsed = r.Integer<uint8_t>(j, "percentageUsed", w);
  // These counters are 128 bits wide and come as decimal strings, so they go through Counter and
  // not Integer. The pairs tie each document key to its field; the two names can differ, as with
  // mediaAndDataIntegrityErrors and mediaErrors.
  for (auto [key, counter] : {std::pair{"dataUnitsRead", &s.dataUnitsRead},
                              std::pair{"dataUnitsWritten", &s.dataUnitsWritten},
                              std::pair{"hostReadCommands", &s.hostReadCommands},
                              std::pair{"hostWriteCommands", &s.hostWriteCommands},
                              std::pair{"controllerBusyMinutes", &s.controllerBusyMinutes},
                              std::pair{"powerCycles", &s.powerCycles},
                              std::pair{"powerOnHours", &s.powerOnHours},
                              std::pair{"unsafeShutdowns", &s.unsafeShutdowns},
                              std::pair{"mediaAndDataIntegrityErrors", &s.mediaErrors},
                              std::pair{"errorLogEntries", &s.errorLogEntries}})
    *counter = r.Counter(j, key, w);
  s.warningTemperatureMinutes = r.Integer<uint32_t>(j, "warningTemperatureMinutes", w);
  s.criticalTemperatureMinutes = r.Integer<uint32_t>(j, "criticalTemperatureMinutes", w);
  s.sensor1Kelvin = r.Kelvin(j, "temperatureSensor1", w);
  s.thermal1Transitions = r.Integer<uint32_t>(j, "thermal1Transitions", w);
  s.thermal2Transitions = r.Integer<uint32_t>(j, "thermal2Transitions", w);
  s.thermal1Seconds = r.Integer<uint32_t>(j, "thermal1Seconds", w);
  s.thermal2Seconds = r.Integer<uint32_t>(j, "thermal2Seconds", w);
}

void ReadVendorSmart(Reader& r, records::VendorSmart& v, const json& j, const std::string& w) {
  if (!r.SectionState(v, j, w)) return;
  const std::string layout = r.String(j, "layout", w);
  if (layout == "A") v.layout = records::VendorLayout::A;
  else if (layout == "B") v.layout = records::VendorLayout::B;
  else if (layout == "C") v.layout = records::VendorLayout::C;
  else throw Problem(w + ".layout: not A, B or C");
  v.customizeVersion = r.Text(j, "customizeVersion", w);
  // Layout A alone has the list of fields. The attributes further down are required for all three
  // layouts, though their list may be empty.
  if (v.layout == records::VendorLayout::A) {
    const json& fields = r.At(j, "fields", w);
    if (!fields.is_array() || fields.size() > 512) throw Problem(w + ".fields: not a list of fields");
    for (const json& field : fields) {
      const std::string fw = w + ".fields";
      const int width = r.Bounded<int>(field, "bytes", 1, 8, fw);
      const json& value = r.At(field, "value", fw);
      uint64_t number = 0;
      // Fields of 8 bytes are written as decimal strings and narrower ones as JSON numbers, so the
      // width decides how the value is read. Counter takes up to 128 bits, which is why the high
      // half must be zero here.
      if (width == 8) {
        const records::Counter128 c = r.Counter(field, "value", fw);
        if (c.high != 0) throw Problem(fw + ".value: past 64 bits");
        number = c.low;
      } else {
        number = r.Integer<uint64_t>(value, fw + ".value");
      }
      // The label is passed through Name because the record holds only a pointer; the string
      // returned by String is gone at the end of this statement.
      v.fields.push_back({r.Name(r.String(field, "label", fw)), r.Integer<size_t>(field, "offset", fw), width, number});
    }
  }
  const json& attributes = r.At(j, "attributes", w);
  if (!attributes.is_array()) throw Problem(w + ".attributes: not a list");
  for (const json& a : attributes) {
    const std::string aw = w + ".attributes";
    // "entry" is the attribute's place in the table, not its place in this list. The list may
    // therefore leave places out, and those keep their initial values. The bound keeps the index
    // inside the table.
    const size_t entry = r.Bounded<size_t>(a, "entry", 0, v.attributes.size() - 1, aw);
    records::VendorAttribute& attribute = v.attributes[entry];
    attribute.id = r.Integer<uint8_t>(a, "id", aw);
    attribute.name = r.Name(r.String(a, "name", aw));
    attribute.value = r.Integer<uint8_t>(a, "value", aw);
    attribute.worst = r.Integer<uint8_t>(a, "worst", aw);
    const uint64_t raw = r.Integer<uint64_t>(a, "raw", aw);
    // The raw value has 6 bytes, so the top 16 of the 64 bits must be zero. The loop below stores
    // the lowest byte first: 66051, which is 0x010203, becomes 3, 2, 1, 0, 0, 0.
    if (raw >> 48 != 0) throw Problem(aw + ".raw: past 6 bytes");
    for (size_t b = 0; b < 6; ++b) attribute.raw[b] = static_cast<uint8_t>(raw >> (8 * b));
  }
}

// The document shows a full table of units by columns, but the record keeps one count per unit,
// plus a mark for each cell. This reader folds each row into its single count and refuses a table
// where that would lose something.
void ReadEraseCounts(Reader& r, records::EraseCounts& t, const json& j, const std::string& w) {
  if (!r.SectionState(t, j, w)) return;
  t.channels = r.Bounded<int>(j, "channels", 1, kMaxChannels, w);
  const json& columns = r.At(j, "columns", w);
  if (!columns.is_array() || columns.size() > kMaxColumns) throw Problem(w + ".columns: not a list of columns");
  t.columns = static_cast<int>(columns.size());
  t.units = r.Bounded<int>(j, "units", 0, kMaxUnits, w);
  // The upper bound is the unit count read on the line before, so these two must stay in this
  // order.
  t.repliedUnits = r.Bounded<int>(j, "repliedUnits", 0, t.units, w);
  const json& counts = r.At(j, "counts", w);
  // This has to come before the tables are sized: the memory asked for then follows the rows
  // really present, and a large "units" with no rows behind it is refused.
  if (!counts.is_array() || counts.size() != static_cast<size_t>(t.units))
    throw Problem(w + ".counts: not one row per unit");
  t.counts.assign(static_cast<size_t>(t.units), records::EraseCounts::kNoCount);
  // One flat table, unit by unit, with the columns of a unit side by side. At the limits it is
  // 65536 x 256 = 16,777,216 cells.
  t.marks.assign(static_cast<size_t>(t.units) * static_cast<size_t>(t.columns), 0);
  for (int u = 0; u < t.units; ++u) {
    const json& row = counts[static_cast<size_t>(u)];
    const std::string rw = w + ".counts[" + std::to_string(u) + "]";
    if (!row.is_array() || row.size() != static_cast<size_t>(t.columns)) throw Problem(rw + ": not one cell per column");
    // A null row is a unit without a count, and it keeps the kNoCount set above. The test for
    // empty comes first because a table with no columns has empty rows, where row[0] does not
    // exist.
    if (row.empty() || row[0].is_null()) {
      for (const json& cell : row)
        if (!cell.is_null()) throw Problem(rw + ": cells differ");
      continue;
    }
    const uint32_t count = r.Integer<uint32_t>(row[0], rw);
    // A count equal to the marker would later be taken for a unit without one, so it cannot be
    // stored.
    if (count == records::EraseCounts::kNoCount) throw Problem(rw + ": a count that means none");
    // Only the first cell is kept, so every other cell of the row must hold the same number.
    for (const json& cell : row)
      if (cell != row[0]) throw Problem(rw + ": cells differ");
    t.counts[static_cast<size_t>(u)] = count;
  }
  const json& marked = r.At(j, "marked", w);
  if (!marked.is_array()) throw Problem(w + ".marked: not a list");
  for (const json& mark : marked) {
    if (!mark.is_array() || mark.size() != 2) throw Problem(w + ".marked: not [unit, column]");
    const int u = r.Integer<int>(mark[0], w + ".marked");
    const int m = r.Integer<int>(mark[1], w + ".marked");
    // A mark needs a cell inside the table and a unit that has a count. The range tests stand
    // first, as they guard the index into t.counts.
    if (u < 0 || u >= t.units || m < 0 || m >= t.columns || t.counts[static_cast<size_t>(u)] == records::EraseCounts::kNoCount)
      throw Problem(w + ".marked: a cell outside the counted table");
    // With 16 columns, the mark [3, 5] sets cell 3 * 16 + 5 = 53. A mark listed twice sets the
    // same cell again.
    t.marks[static_cast<size_t>(u) * static_cast<size_t>(t.columns) + static_cast<size_t>(m)] = 1;
  }
}

void ReadFirmware(Reader& r, records::FirmwareParameters& p, const json& j, const std::string& w) {
  if (!r.SectionState(p, j, w)) return;
  // The firmware section is made of parts that can fail one by one. A part that holds only its
  // error gives null, and its text is not kept; otherwise the pointer leads into j and is good
  // only as long as the parsed document.
  const auto part = [&](const char* key) -> const json* {
    const json& value = r.At(j, key, w);
    if (!value.is_object()) throw Problem(w + "." + key + ": not an object");
    return value.contains("error") && value.size() == 1 ? nullptr : &value;
  };
  if (const json* factory = part("factoryIdentify")) {
    p.factoryRead = true;
    p.dramSize = r.Integer<uint32_t>(*factory, "dramSize", w + ".factoryIdentify");
    p.dramType = r.Integer<uint32_t>(*factory, "dramType", w + ".factoryIdentify");
    p.binFileVersion = r.Text(*factory, "binFileVersion", w + ".factoryIdentify");
  }
  if (const json* identifiers = part("identifiers")) {
    p.identifiersRead = true;
    p.identifiers = r.Named(*identifiers, w + ".identifiers");
  }
  const json* timing = part("flashTiming");
  const json* system = part("systemParameters");
  const json* features = part("features");
  const json* security = part("security");
  // These four parts share the one flag systemRead, so they must be all present or all failed. A
  // mix could not be told apart in the record, and the branch below refuses it.
  if (timing && system && features && security) {
    p.systemRead = true;
    p.flashTiming = r.Named(*timing, w + ".flashTiming");
    const std::string sw = w + ".systemParameters";
    // The four names listed are lists or hex strings, which Named would refuse as numbers. They
    // are read one by one on the lines that follow, so a new member of such a kind has to be added
    // in both places.
    p.systemParameters = r.Named(*system, sw, {"bankRemap", "channelRemap", "ldrBlock", "eraseCountThresholds"});
    p.bankRemap = r.Array<uint8_t, 8>(*system, "bankRemap", sw);
    p.channelRemap = r.Array<uint8_t, 8>(*system, "channelRemap", sw);
    p.ldrBlock = r.HexArray<64>(*system, "ldrBlock", sw);
    p.eraseCountThresholds = r.Array<uint16_t, 4>(*system, "eraseCountThresholds", sw);
    // "aspm" is a string among the switches and is read by itself below. In security, "type" is a
    // number read by itself, and "typeName" is skipped and not kept.
    p.features = r.Switches(*features, w + ".features", {"aspm"});
    p.aspm = r.String(*features, "aspm", w + ".features");
    p.security = r.Switches(*security, w + ".security", {"type", "typeName"});
    p.securityType = r.Integer<uint8_t>(*security, "type", w + ".security");
  } else if (timing || system || features || security) {
    throw Problem(w + ": the system parameter area is read in part");
  }
  if (const json* tables = part("paramTables")) {
    p.tablesRead = true;
    p.die2CeCh = r.HexArray<64>(*tables, "die2CeCh", w + ".paramTables");
    p.ceCh2Die = r.HexArray<128>(*tables, "ceCh2Die", w + ".paramTables");
    p.dpdParamCom = r.HexArray<32>(*tables, "dpdParamCom", w + ".paramTables");
  }
}

void ReadBadBlocks(Reader& r, records::BadBlocks& b, const json& j, const std::string& w) {
  if (!r.SectionState(b, j, w)) return;
  BadUnitFindings& f = b.findings;
  f.planes = r.Integer<uint8_t>(j, "planes", w);
  const json& rows = r.At(j, "rows", w);
  if (!rows.is_array() || rows.size() > kMaxChannels * kMaxCes) throw Problem(w + ".rows: not a list of rows");
  // Rows come CE by CE, each with every channel; the counters are kept
  // channel by channel.
  int channels = 0, ces = 0;
  // A first pass finds the size of the grid from the highest channel and CE, as the document does
  // not give it. It also checks both numbers of every row, which the second pass relies on. With
  // no rows both stay 0 and the counters are empty.
  for (const json& row : rows) {
    channels = std::max(channels, r.Bounded<int>(row, "channel", 0, kMaxChannels - 1, w + ".rows") + 1);
    ces = std::max(ces, r.Bounded<int>(row, "ce", 0, kMaxCes - 1, w + ".rows") + 1);
  }
  // The row count must fill the grid exactly. Together with the order check in the second pass
  // this rules out missing and repeated rows, so every group of counters is written once.
  if (static_cast<size_t>(channels) * ces != rows.size()) throw Problem(w + ".rows: not one row per channel and CE");
  b.channels = channels;
  b.ces = ces;
  // Seven counters for each pair of channel and CE, in one flat vector.
  b.counters.assign(static_cast<size_t>(channels) * ces * 7, 0);
  // The record's slots are in another order than the document's keys, so the numbers here are
  // fixed by the record and must not be put in sequence. The rows and the sum both use this
  // mapping.
  const auto readRow = [&](const json& row, const std::string& rw, int32_t* at) {
    at[5] = r.Integer<int32_t>(row, "earlyPhysical", rw);
    at[6] = r.Integer<int32_t>(row, "laterPhysical", rw);
    at[0] = r.Integer<int32_t>(row, "earlySystem", rw);
    at[4] = r.Integer<int32_t>(row, "eccOver", rw);
    at[2] = r.Integer<int32_t>(row, "programFail", rw);
    at[1] = r.Integer<int32_t>(row, "eraseFail", rw);
    at[3] = r.Integer<int32_t>(row, "eccFail", rw);
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const json& row = rows[i];
    const int channel = row["channel"].get<int>(), ce = row["ce"].get<int>();
    // Row i must be ce * channels + channel, while the counters start at (channel * ces + ce) * 7.
    // With 2 channels and 4 CEs, channel 1 of CE 2 is row 2 * 2 + 1 = 5, and its counters start at
    // (1 * 4 + 2) * 7 = 42.
    if (static_cast<size_t>(ce) * channels + channel != i) throw Problem(w + ".rows: out of order");
    readRow(row, w + ".rows", &b.counters[(static_cast<size_t>(channel) * ces + ce) * 7]);
  }
  // The totals are taken as the document gives them and are not added up again from the rows.
  readRow(r.At(j, "sum", w), w + ".sum", b.totals.data());
  const json& reported = r.At(j, "reported", w);
  const json& physical = r.At(j, "physical", w);
  if (!reported.is_array() || reported.size() > kMaxListEntries) throw Problem(w + ".reported: not a list");
  if (!physical.is_array() || physical.size() > kMaxListEntries) throw Problem(w + ".physical: not a list");
  for (const json& hit : reported) {
    const std::string hw = w + ".reported";
    f.hits.push_back({r.Bounded<int>(hit, "channel", 0, kMaxChannels - 1, hw), r.Bounded<int>(hit, "ce", 0, kMaxCes - 1, hw),
                      r.Integer<uint16_t>(hit, "unit", hw), r.Integer<uint8_t>(hit, "errorType", hw)});
  }
  for (const json& run : physical) {
    const std::string pw = w + ".physical";
    BadUnitFindings::PhysicalCe ce{r.Bounded<int>(run, "channel", 0, kMaxChannels - 1, pw),
                                   r.Bounded<int>(run, "ce", 0, kMaxCes - 1, pw), false, {}};
    // Each entry holds the blocks of one channel and CE. Both the outer list and this inner one
    // are held to kMaxListEntries, each by itself.
    const json& blocks = r.At(run, "blocks", pw);
    if (!blocks.is_array() || blocks.size() > kMaxListEntries) throw Problem(pw + ".blocks: not a list");
    for (const json& block : blocks)
      ce.blocks.push_back({r.Integer<uint32_t>(block, "block", pw + ".blocks"),
                           r.Bounded<int>(block, "plane", 0, 3, pw + ".blocks")});
    f.physical.push_back(std::move(ce));
  }
}

void ReadUart(Reader& r, records::UartLog& u, const json& j, const std::string& w) {
  if (!r.SectionState(u, j, w)) return;
  u.chunks = r.Integer<int>(j, "chunks", w);
  u.text = r.Text(j, "text", w);
}

// Builds one drive from its object. Any throw on the way drops the half-filled drive, so the
// caller never sees one with sections missing.
ReadDrive DriveOf(Reader& r, const json& d, const std::string& w) {
  ReadDrive drive;
  drive.entry.port = r.Integer<int>(d, "port", w);
  drive.entry.driveNumber = r.Integer<int32_t>(d, "driveNumber", w);
  drive.entry.chipType = ChipTypeOf(r.String(d, "bridge", w), w);
  drive.entry.model = r.Text(d, "model", w);
  drive.entry.serial = r.Text(d, "serial", w);
  drive.entry.firmware = r.Text(d, "firmware", w);
  const std::string status = r.String(d, "status", w);
  // The two words are the only ones accepted; another would otherwise pass silently as not failed.
  if (status != "ok" && status != "failed") throw Problem(w + ".status: not ok or failed");
  drive.failed = status == "failed";
  drive.stoppedAnswering = r.Bool(d, "stoppedAnswering", w);
  const json& messages = r.At(d, "messages", w);
  if (!messages.is_array() || messages.size() > kMaxListEntries) throw Problem(w + ".messages: not a list");
  for (const json& message : messages) drive.messages.push_back(r.Text(message, "text", w + ".messages"));
  drive.failedRequests = r.Integer<uint64_t>(d, "failedRequests", w);
  const json& failed = r.At(d, "failedCommands", w);
  if (!failed.is_array() || failed.size() > kMaxListEntries) throw Problem(w + ".failedCommands: not a list");
  for (const json& command : failed) drive.report.failedCommands.push_back(r.String(command, w + ".failedCommands"));
  const json& s = r.At(d, "sections", w);
  const std::string sw = w + ".sections";
  records::DriveReport& report = drive.report;
  // All ten sections must be there, even for a drive that failed: a section that could not be read
  // stands in the document as an object with its error.
  ReadIdentify(r, report.identify, r.At(s, "deviceInfo", sw), sw + ".deviceInfo");
  ReadSettings(r, report.settings, r.At(s, "ssdSettings", sw), sw + ".ssdSettings");
  ReadFlash(r, report.flash, r.At(s, "flashInfo", sw), sw + ".flashInfo");
  ReadFlashIds(r, report.flashIdSection, report.flashIds, r.At(s, "flashIds", sw), sw + ".flashIds");
  ReadSmart(r, report.smart, r.At(s, "smart", sw), sw + ".smart");
  ReadVendorSmart(r, report.vendorSmart, r.At(s, "vendorSmart", sw), sw + ".vendorSmart");
  ReadEraseCounts(r, report.eraseCounts, r.At(s, "eraseCounts", sw), sw + ".eraseCounts");
  ReadFirmware(r, report.firmware, r.At(s, "firmwareParameters", sw), sw + ".firmwareParameters");
  ReadBadBlocks(r, report.badBlocks, r.At(s, "badBlocks", sw), sw + ".badBlocks");
  ReadUart(r, report.uartLog, r.At(s, "uartLog", sw), sw + ".uartLog");
  return drive;
}

}  // namespace

// Parses the whole text first, then fills document drive by drive. It is all or nothing: on a
// failure the drives already read are dropped and problem holds the reason. On success problem is
// left as it was.
std::optional<ReadDocument> ReadReportDocument(std::string_view text, std::string& problem) {
  ReadDocument document;
  try {
    const json j = json::parse(text);
    // The reader fills the names of this very document, so the pointers in its records and the
    // strings they lead to end up in one object.
    Reader r(document.names);
    document.origin = {r.String(j, "program", "document"), r.String(j, "version", "document"),
                       r.String(j, "startedAt", "document")};
    const json& drives = r.At(j, "drives", "document");
    if (!drives.is_array() || drives.size() > 256) throw Problem("drives: not a list of drives");
    for (size_t i = 0; i < drives.size(); ++i)
      document.drives.push_back(DriveOf(r, drives[i], "drives[" + std::to_string(i) + "]"));
  } catch (const json::exception& error) {
    // Thrown by the JSON library, mainly for text that does not parse; its message has the
    // position.
    problem = std::string("not a JSON document: ") + error.what();
    return std::nullopt;
  } catch (const Problem& error) {
    problem = error.what();
    return std::nullopt;
  }
  // The document is moved into the result. Moving a deque hands over its storage, so the strings
  // stay at their addresses and the records' pointers still hold.
  return document;
}

std::vector<DriveEntry> ReadDocument::Entries() const {
  std::vector<DriveEntry> entries;
  // The loop variable must be a reference: a copy would make &drive.report point to a local that
  // dies with each turn. The other fields are copied, but the reports are not, so the entries are
  // good only while the document lives and its drives are not added to or removed.
  for (const ReadDrive& drive : drives)
    entries.push_back({drive.entry, drive.failed, drive.stoppedAnswering, drive.messages, drive.failedRequests, &drive.report});
  return entries;
}

}  // namespace reportjson
