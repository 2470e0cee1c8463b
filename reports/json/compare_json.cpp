// compare's document: the same findings as its text, as numbers.

#include "reports/json/json_text.h"
#include "reports/json/report_json.h"

namespace reportjson {

namespace {

// PerHour gives an optional; an empty one becomes null, so each row has the same five keys and an
// unknown rate differs from a rate of zero.
json Counters(const std::vector<drivecompare::Counter>& counters, const drivecompare::Comparison& c) {
  json list = json::array();
  for (const drivecompare::Counter& counter : counters) {
    const std::optional<double> rate = drivecompare::PerHour(counter, c);
    list.push_back({{"name", counter.name},
                    {"before", drivecompare::Decimal(counter.before)},
                    {"after", drivecompare::Decimal(counter.after)},
                    {"delta", drivecompare::SignedDelta(counter.before, counter.after)},
                    {"perPowerOnHour", rate ? json(*rate) : json(nullptr)}});
  }
  return list;
}

// The units keep the order the comparison put them in; CompareDocument uses this for both grewMost
// and wentBackwards.
json Growth(const std::vector<drivecompare::UnitGrowth>& units) {
  json list = json::array();
  for (const drivecompare::UnitGrowth& g : units)
    list.push_back({{"unit", g.unit}, {"before", g.before}, {"after", g.after}, {"delta", g.Delta()}});
  return list;
}

// The serial comes from the comparison, not from the save, so the caller must pair the old save
// with serialBefore and the new one with serialAfter.
json Save(const ComparedSave& save, const std::string& serial) {
  json j = json::object();
  PutText(j, "file", save.file);
  j["startedAt"] = save.startedAt;
  PutText(j, "serial", serial);
  return j;
}

}  // namespace

std::string CompareDocument(const Origin& origin, const ComparedSave& oldSave, const ComparedSave& newSave,
                            const drivecompare::Comparison& c, const drivecompare::Thresholds& thresholds) {
  // A braced list of pairs that each start with a string becomes a JSON object, its keys in the
  // order given.
  json j = {{"program", origin.program}, {"version", origin.version}, {"startedAt", origin.startedAt}};
  j["old"] = Save(oldSave, c.serialBefore);
  j["new"] = Save(newSave, c.serialAfter);
  j["thresholds"] = {{"newBadBlocks", thresholds.newBadBlocks}};
  // Null marks unknown power-on hours; a 0 would read as no hours passed between the saves.
  j["powerOnHoursDelta"] = c.powerOnHoursKnown ? json(c.powerOnHoursDelta) : json(nullptr);
  j["smart"] = Counters(c.smart, c);
  j["vendorSmart"] = Counters(c.vendorSmart, c);
  json units = json::array();
  for (const drivecompare::BadUnit& u : c.newBadUnits)
    units.push_back({{"channel", u.channel}, {"ce", u.ce}, {"unit", u.unit}, {"errorType", u.code},
                     {"kind", u.later ? "later" : "early"}});
  j["newBadUnits"] = std::move(units);
  json blocks = json::array();
  for (const drivecompare::PhysicalBlock& b : c.newPhysicalBlocks)
    blocks.push_back({{"channel", b.channel}, {"ce", b.ce}, {"block", b.block}, {"plane", b.plane}});
  j["newPhysicalBadBlocks"] = std::move(blocks);
  // Null means that no erase counts were compared, which zero growth would not tell. Both branches
  // are json values because the conditional operator needs one common type.
  j["eraseCounts"] = c.eraseCountsCompared ? json{{"unitsCompared", c.unitsCompared},
                                                  {"growthMin", c.growthMin},
                                                  {"growthAverage", c.growthAverage},
                                                  {"growthMax", c.growthMax},
                                                  {"grewMost", Growth(c.grewMost)},
                                                  {"wentBackwards", Growth(c.wentBackwards)}}
                                           : json(nullptr);
  json differences = json::array();
  for (const drivecompare::Difference& d : c.differences) {
    json difference = {{"what", d.what}};
    // PutText because dump throws on invalid UTF-8; the what text goes in as it is and so must be
    // valid, as must the notCompared and signals texts.
    PutText(difference, "before", d.before);
    PutText(difference, "after", d.after);
    differences.push_back(std::move(difference));
  }
  j["differences"] = std::move(differences);
  j["notCompared"] = c.notCompared;
  j["signals"] = c.signals;
  return j.dump() + "\n";
}

}  // namespace reportjson
