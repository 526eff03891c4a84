// The unit table's index by identity: a merge finds the same rows as a walk
// over the whole table would, after deletes, edits of the MAC or IP address
// made anywhere, loads (rows added in bulk, duplicates included) and clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "machinery/unit_table.hpp"

namespace velmora {
namespace {

// Checks which row a unit table keeps on a merge, first with fixed arrangements and then with a
// long random run compared against a plain walk over all rows. Both tests build units from a MAC
// and an IP address and compare pointers, so a different record with equal fields counts as a
// mismatch. Rows are shared records: an edit made through a unit pointer bypasses the table's own
// methods, yet the next merge must match by the new identity.
UnitPtr unit_at(const std::string& mac, const std::string& ip) {
  RUZEUnitData d;
  d.mac_address = mac;
  d.ip_address = ip;
  return make_unit(std::move(d));
}

void set_identity(const UnitPtr& u, const std::string& mac, const std::string& ip) {
  u->write([&](RUZEUnitData& d) {
    d.mac_address = mac;
    d.ip_address = ip;
  });
}

const char* const mac1 = "02:00:0A:80:11:22";
const char* const mac2 = "02:00:0A:80:11:33";

// Each case starts with an empty table, arranges it, then merges one more unit. The returned
// pointer shows which row was chosen, and the row count shows whether duplicates were dropped or a
// row was added.
TEST(UnitTableIndex, FollowsDeletesEditsLoadsAndClears) {
  struct Case {
    const char* what;
    // Builds the table and returns the rows in the order given to it.
    std::function<std::vector<UnitPtr>(UnitTable&)> arrange;
    std::string mac, ip;  // the unit merged afterwards
    // Counts in the order of the returned vector, which can differ from table order once a row is
    // deleted and added again.
    int kept;             // index of the row that takes it, -1: a new row
    std::size_t rows_after;
  };
  const Case cases[] = {
      {"deleted row is not found",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at(mac1, "10.0.0.5")};
         t.add(r);
         t.remove(r);
         return r;
       },
       mac1, "10.0.0.5", -1, 1},
      {"MAC edited: found by the new MAC",
       [](UnitTable& t) {
         // The merged unit spells mac2 in lower case and has another IP address, so only a match
         // by MAC that ignores case can find the row.
         std::vector<UnitPtr> r{unit_at(mac1, "10.0.0.5")};
         t.add(r);
         set_identity(r[0], mac2, "10.0.0.5");
         return r;
       },
       "02:00:0a:80:11:33", "10.0.0.9", 0, 1},
      {"MAC edited: not found by the old MAC",
       [](UnitTable& t) {
         // The IP address still agrees, but it does not count when a unit has a MAC, so the old
         // MAC gives a second row.
         std::vector<UnitPtr> r{unit_at(mac1, "10.0.0.5")};
         t.add(r);
         set_identity(r[0], mac2, "10.0.0.5");
         return r;
       },
       mac1, "10.0.0.5", -1, 2},
      {"IP of a MAC-less row edited",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at("", "10.0.0.5")};
         t.add(r);
         set_identity(r[0], "", "10.0.0.6");
         return r;
       },
       "", "10.0.0.6", 0, 1},
      {"MAC cleared: found by its IP",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at(mac1, "10.0.0.5")};
         t.add(r);
         set_identity(r[0], "", "10.0.0.5");
         return r;
       },
       "", "10.0.0.5", 0, 1},
      {"edit makes two rows one unit: the first in table order stays",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at(mac2, "10.0.0.5"), unit_at(mac1, "10.0.0.6")};
         t.add(r);
         set_identity(r[0], mac1, "10.0.0.5");  // joins the key after the second row
         return r;
       },
       mac1, "10.0.0.7", 0, 1},
      {"load with duplicates: the first stays, the rest go",
       [](UnitTable& t) {
         // Adding keeps all three rows although the first two differ only in the case of the MAC.
         // The merge then drops the second, leaving two.
         std::vector<UnitPtr> r{unit_at(mac1, "10.0.0.5"), unit_at("02:00:0a:80:11:22", "10.0.0.6"), unit_at(mac2, "10.0.0.7")};
         t.add(r);
         return r;
       },
       mac1, "10.0.0.8", 0, 2},
      {"deleted and added again: now behind the other row",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at(mac1, "10.0.0.5"), unit_at(mac1, "10.0.0.6")};
         t.add(r);
         // Table order becomes r[1], r[0], so the merge keeps r[1] and drops r[0].
         t.remove({r[0]});
         t.add(r[0]);
         return r;
       },
       mac1, "10.0.0.8", 1, 1},
      {"cleared: rows gone, later edits of them ignored",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at(mac2, "10.0.0.5")};
         t.add(r);
         t.clear();
         set_identity(r[0], mac1, "10.0.0.5");
         return r;
       },
       mac1, "10.0.0.5", -1, 1},
      {"a merge's fill-in gives a MAC-less row its MAC",
       [](UnitTable& t) {
         std::vector<UnitPtr> r{unit_at("", "10.0.0.5")};
         t.add(r);
         RUZEUnitData probed;
         probed.ip_address = "10.0.0.5";
         probed.get_status.set("RUZE_TXGEN2", "N2612345");
         probed.get_status.set("MAC", mac1);
         t.merge(make_unit(probed), false);
         return r;
       },
       mac1, "10.0.0.9", 0, 1},
  };
  for (const Case& c : cases) {
    UnitTable table;
    std::vector<UnitPtr> rows = c.arrange(table);
    UnitPtr found = unit_at(c.mac, c.ip);
    UnitPtr kept = table.merge(found, false);
    EXPECT_EQ(kept, c.kept < 0 ? found : rows[static_cast<std::size_t>(c.kept)]) << c.what;
    EXPECT_EQ(table.size(), c.rows_after) << c.what;
    EXPECT_TRUE(table.contains(kept)) << c.what;
  }
}

// The rule merge has always used, as a walk over every row in table order.
struct Reference {
  std::vector<UnitPtr> rows;

  UnitPtr merge(const UnitPtr& found) {
    RUZEUnitData in = found->snapshot();
    UnitPtr kept;
    std::vector<UnitPtr> out;
    for (const auto& r : rows) {
      if (same_unit(in, r->snapshot())) {
        // A later match is left out of the new list, which is how duplicates disappear.
        if (kept) continue;
        kept = r;
      }
      out.push_back(r);
    }
    // Without a match the found unit itself becomes the last row and the result.
    if (!kept) out.push_back(kept = found);
    rows = out;
    return kept;
  }
};

TEST(UnitTableIndex, MergesAsAWalkOverEveryRowWould) {
  // Few identities, so that matches, duplicates and edits onto other rows'
  // identities are frequent.
  const std::vector<std::string> macs = {"", "", "02:00:00:00:00:0A", "02:00:00:00:00:0a", "02:00:00:00:00:0B",
                                         "02:00:00:00:00:0C"};
  const std::vector<std::string> ips = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  std::mt19937 random(20240301);
  // The list must not be empty, as the remainder would divide by zero. The element is returned as
  // a copy, so it outlives changes to the list.
  auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  UnitTable table;
  Reference ref;
  std::vector<UnitPtr> known;  // every unit made so far, in the table or not
  for (int step = 0; step < 4000; ++step) {
    const unsigned what = random() % 100;
    std::string doing;
    if (what < 50) {
      doing = "merge";
      UnitPtr found = unit_at(pick(macs), pick(ips));
      // The reference goes first, so it decides from the shared records before the table's merge
      // can write to the kept one.
      UnitPtr expected = ref.merge(found);
      // The flag is random because it must not influence which row is chosen.
      ASSERT_EQ(table.merge(found, random() % 2 == 0), expected) << "step " << step;
      known.push_back(found);
    } else if (what < 65 && !known.empty()) {
      doing = "edit";
      // The unit may have left the table or never been a row; such an edit must change nothing
      // there. An edit that makes two rows alike removes neither until a merge meets them.
      set_identity(pick(known), pick(macs), pick(ips));
    } else if (what < 80) {
      doing = "add";
      std::vector<UnitPtr> batch;
      for (unsigned n = random() % 3 + 1; n > 0; --n) {
        // About half the time a known unit is reused, so a batch can hold a row already in the
        // table, or the same unit twice.
        UnitPtr u = !known.empty() && random() % 2 ? pick(known) : unit_at(pick(macs), pick(ips));
        batch.push_back(u);
        known.push_back(u);
      }
      table.add(batch);
      // Only the same record is skipped; another record with an equal identity becomes a further
      // row.
      for (const auto& u : batch)
        if (std::find(ref.rows.begin(), ref.rows.end(), u) == ref.rows.end()) ref.rows.push_back(u);
    } else if (what < 98) {
      doing = "remove";
      std::vector<UnitPtr> gone;
      for (const auto& u : ref.rows)
        if (random() % 4 == 0) gone.push_back(u);
      table.remove(gone);
      std::erase_if(ref.rows, [&](const UnitPtr& u) { return std::find(gone.begin(), gone.end(), u) != gone.end(); });
    } else {
      doing = "clear";
      table.clear();
      ref.rows.clear();
    }
    // Compares the records and their order after every step, so an error shows at the step that
    // caused it.
    ASSERT_EQ(table.units(), ref.rows) << "after " << doing << " at step " << step;
    // Drops the oldest 32 entries, for example from 65 to 33. Forgotten units may remain as rows,
    // but are no longer picked for edits.
    if (known.size() > 64) known.erase(known.begin(), known.begin() + 32);
  }
}

}  // namespace
}  // namespace velmora
