// vantrel-suite diff over two hand-written results files: every kind of
// change, the threshold on PSNR, the exit status, and the JUnit and HTML
// files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "Diff.h"
#include "SuiteTestUtil.h"
#include "tests/e2e/Process.h"

using nlohmann::json;

namespace {

// Builds one entry of a results file. The file stores the RMS difference, not the PSNR, so the
// formula 20*log10(2 / rms) is inverted: 100 dB becomes 2 * 10^-5 = 0.00002. An infinite PSNR
// becomes an RMS of 0, which JSON can hold while infinity it cannot. With the default NAN the
// field is left out, as for entries judged by exit status alone.
json entry(const std::string& name, bool passed, const std::string& verdict, double psnrDb = NAN)
{
    json item = {{"name", name}, {"passed", passed}, {"verdict", verdict}};
    if (!std::isnan(psnrDb)) {
        item["rms_diff"] = std::isinf(psnrDb) ? 0.0 : 2.0 * std::pow(10.0, -psnrDb / 20.0);
    }
    return item;
}

// The entry as it stands in the old and the new file, with the change that the diff must report.
struct Pair {
    json before;
    json after;  // null: gone
    const char* change;
};

TEST(Diff, EveryKindOfChange)
{
    const std::string dir = testWorkDir("diff_kinds");
    // Each key must equal the name inside its entries, because the results are looked up by key.
    // With the threshold of 1.0 dB a fall from 110.0 to 109.5 is no change and one to 108.5 is a
    // regression. In "now-fails" the passed flag decides, although the verdict moves from "exit
    // 255" to "exit 0".
    const std::map<std::string, Pair> cases = {
        {"same", {entry("same", true, "full-accuracy", 110.0), entry("same", true, "full-accuracy", 109.5), "same"}},
        {"psnr-fell",
         {entry("psnr-fell", true, "full-accuracy", 110.0), entry("psnr-fell", true, "full-accuracy", 108.5),
          "regressed"}},
        {"worse",
         {entry("worse", true, "bit-exact", INFINITY), entry("worse", true, "full-accuracy", 120.0), "regressed"}},
        {"now-fails", {entry("now-fails", true, "exit 255"), entry("now-fails", false, "exit 0"), "regressed"}},
        {"fixed", {entry("fixed", false, "differs", 60.0), entry("fixed", true, "limited-accuracy", 100.0), "fixed"}},
        {"better",
         {entry("better", true, "limited-accuracy", 100.0), entry("better", true, "full-accuracy", 108.0), "improved"}},
        {"gone", {entry("gone", true, "bit-exact"), nullptr, "gone"}},
    };
    json before = {{"entries", json::array()}};
    json after = {{"entries", json::array()}};
    for (const auto& [name, pair] : cases) {
        before["entries"].push_back(pair.before);
        if (!pair.after.is_null()) {
            after["entries"].push_back(pair.after);
        }
    }
    // The name carries a terminal escape sequence to test how the outputs treat it. The entry
    // fails, yet it must count as new and not as regressed, since it has no earlier result.
    after["entries"].push_back(entry("added \x1b[2J", false, "differs", 50.0));
    ASSERT_TRUE(writeFileBytes(dir + "/old.json", before.dump()));
    ASSERT_TRUE(writeFileBytes(dir + "/new.json", after.dump()));

    std::vector<DiffRow> rows;
    std::string error;
    ASSERT_TRUE(diffResults(dir + "/old.json", dir + "/new.json", 1.0, &rows, &error)) << error;
    std::map<std::string, std::string> changes;
    for (const DiffRow& row : rows) {
        changes[row.name] = row.change;
    }
    // Seven cases plus the added entry make 8. The size is checked before the lookups, because
    // operator[] on the map would insert any name that is missing.
    EXPECT_EQ(changes.size(), cases.size() + 1);
    for (const auto& [name, pair] : cases) {
        EXPECT_EQ(changes[name], pair.change) << name;
    }
    EXPECT_EQ(changes["added \x1b[2J"], "new");
    // A wider threshold lets the 1.5 dB fall pass.
    ASSERT_TRUE(diffResults(dir + "/old.json", dir + "/new.json", 2.0, &rows, &error));
    // The same vector was passed in again, so a row left over from the first diff, still marked
    // "regressed", would fail here.
    for (const DiffRow& row : rows) {
        if (row.name == "psnr-fell") {
            EXPECT_EQ(row.change, "same");
        }
    }

    // The program: the table, the exit status, JUnit and HTML that parse.
    RunResult run = runProgram(
        {kSuite, "diff", dir + "/old.json", dir + "/new.json", "--junit", dir + "/d.xml", "--html", dir + "/d.html"});
    // No threshold is given, so the program's default must also count the 1.5 dB fall, or only two
    // entries would be regressed.
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("diff: 8 entries: 3 regressed, 1 fixed, 1 improved, 1 new, 1 gone, 1 unchanged"),
              std::string::npos)
        << run.out;
    // The raw escape byte must not reach the terminal, where it would clear the screen.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    // Regressions first: the three rows under the heading.
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_NE(lines[i].find(" regressed "), std::string::npos) << run.out;
    }
    RunResult failures = runProgram({"xmllint", "--xpath", "count(//testcase/failure)", dir + "/d.xml"});
    // Only the three regressions are failures in JUnit; the failing new entry is not. XML 1.0
    // forbids the escape byte, so this query and the parse of the HTML page also need the name to
    // be written without it.
    EXPECT_EQ(failures.out, "3\n") << failures.err;
    RunResult page = runProgram({"xmllint", "--noout", dir + "/d.html"});
    EXPECT_EQ(page.exitStatus, 0) << page.err;
    // Against itself nothing regressed; a file that is no results is refused.
    EXPECT_EQ(runProgram({kSuite, "diff", dir + "/old.json", dir + "/old.json"}).exitStatus, 0);
    // The name is a number here, not a string. Exit status 2 keeps unusable input apart from 1,
    // which means that something regressed.
    ASSERT_TRUE(writeFileBytes(dir + "/bad.json", "{\"entries\": [{\"name\": 1}]}"));
    RunResult bad = runProgram({kSuite, "diff", dir + "/old.json", dir + "/bad.json"});
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_NE(bad.err.find("an entry without"), std::string::npos) << bad.err;
}

}  // namespace
