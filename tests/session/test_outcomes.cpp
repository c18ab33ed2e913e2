// Each way an attempt ends, as the window is told about it: texts, bar and box in their
// order, in both languages and in none; and the progress reports' bar and texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Multilang.h"
#include "ProgramSettings.h"
#include "ReportProgress.h"
#include "UpdateView.h"
#include "UpdateWorker.h"
#include "image.h"
#include "link.h"
#include "progress_values.h"

namespace
{

using Changes = std::vector<std::string>;

// RecordingView turns each call that endAttempt or ReportProgress makes on the view into one text
// in `changes`, prefixed by its kind ("bar", "status", "box", "enable"). A test can then compare
// the whole sequence, order included, with a single vector.
class RecordingView final : public UpdateView
{
  public:
    void setProgressPosition(int position) override
    {
        changes.push_back("bar " + std::to_string(position));
    }
    void setStatusText(const std::string& text) override { changes.push_back("status " + text); }
    void showMessageAndWait(const std::string& text) override { changes.push_back("box " + text); }
    void unlockStartAndPortList() override { changes.push_back("enable Start and PortList"); }
    Changes changes;
};

// Every outcome ends with this single unlock entry, and then_unlock appends it after a row's own
// changes.
const Changes UNLOCK = {"enable Start and PortList"};

// Takes its argument by value, so a row's braced list is extended and returned without touching
// UNLOCK; {"bar 0", "status Connect Fail"} becomes three entries with the unlock last.
Changes then_unlock(Changes changes)
{
    changes.insert(changes.end(), UNLOCK.begin(), UNLOCK.end());
    return changes;
}

// One row holds the outcome passed to endAttempt, the Language value set before the call, and the
// expected changes. Language 1 and 0 pick the two languages' texts, and 2 picks neither in the
// no_language row.
struct outcome_case {
    const char* name;
    UpdateOutcome outcome;
    int language;
    Changes expected;
};

// gtest prints a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const outcome_case& c, std::ostream* out)
{
    *out << c.name;
}

class outcome_table : public ::testing::TestWithParam<outcome_case>
{
  protected:
    // Each test starts with COM4 marked active in port_table[4], so the test body can see whether
    // endAttempt cleared the flag.
    void SetUp() override
    {
        image_init();
        std::snprintf(PortName, PORT_NAME_CAPACITY, "COM4");
        port_table[4].active.store(1);
    }
    // Language is a global, and restoring 1 keeps one row's language from reaching later tests.
    void TearDown() override { Language = 1; }
};

TEST_P(outcome_table, shows_its_texts_in_order_and_releases_the_port)
{
    const outcome_case& c = GetParam();
    Language = c.language;
    RecordingView view;
    endAttempt(view, c.outcome);
    EXPECT_EQ(view.changes, c.expected);
    // A failure clears the port's active flag; a success leaves it set.
    EXPECT_EQ(port_table[4].active.load(), c.outcome == UpdateOutcome::success ? 1 : 0);
}

// These are the status texts the Chinese rows expect for a region or version mismatch. In these
// rows the status comes before the bar and no box is shown.
const std::string REGION = "手機國別錯誤,請檢查手機韌體版本並拔開手機電池重新執行";
const std::string VERSION = "手機版本錯誤,請檢查手機韌體版本並拔開手機電池重新執行";

// The last argument names each instantiated test after its row's name field.
INSTANTIATE_TEST_SUITE_P(
    outcomes, outcome_table,
    ::testing::Values(
        outcome_case{"no_answer", UpdateOutcome::noAnswer, 1,
                     then_unlock({"bar 0", "status 連線失敗,請重新執行"})},
        outcome_case{"no_answer_english", UpdateOutcome::noAnswer, 0,
                     then_unlock({"bar 0", "status Connect Fail"})},
        outcome_case{"connect_failed", UpdateOutcome::connectFailed, 1,
                     then_unlock({"bar 0", "status 連線失敗,請檢查com port重新執行"})},
        outcome_case{"connect_failed_english", UpdateOutcome::connectFailed, 0,
                     then_unlock({"bar 0", "status Update Fail"})},
        outcome_case{"wrong_region", UpdateOutcome::wrongRegion, 1,
                     then_unlock({"status " + REGION, "bar 0"})},
        outcome_case{"wrong_region_english", UpdateOutcome::wrongRegion, 0,
                     then_unlock({"box Wrong Version", "status Update Fail", "bar 0"})},
        outcome_case{"wrong_version", UpdateOutcome::wrongVersion, 1,
                     then_unlock({"status " + VERSION, "bar 0"})},
        outcome_case{"wrong_version_english", UpdateOutcome::wrongVersion, 0,
                     then_unlock({"box Wrong Version", "status Update Fail", "bar 0"})},
        outcome_case{"download_failed", UpdateOutcome::downloadFailed, 1,
                     then_unlock({"bar 0", "status 更新失敗"})},
        outcome_case{"download_failed_english", UpdateOutcome::downloadFailed, 0,
                     then_unlock({"bar 0", "status Update Fail"})},
        outcome_case{"no_language", UpdateOutcome::wrongRegion, 2, then_unlock({"bar 0"})},
        // The final progress report has shown the success already.
        outcome_case{"success", UpdateOutcome::success, 1, UNLOCK}),
    [](const ::testing::TestParamInfo<outcome_case>& info) { return info.param.name; });

// ReportProgress reaches the view installed by setUpdateView, here a shared RecordingView. Each
// report it accepts appends a bar position and then a status text.
TEST(progress_reports, move_the_bar_and_set_the_status)
{
    auto view = std::make_shared<RecordingView>();
    setUpdateView(view);
    Language = 1;
    // -1 and 258 add nothing to the expected changes. The twelve entries come from six accepted
    // reports, five under Language 1 and one under Language 0. progress_for_block(0) shows bar 0
    // and progress_for_block(250) shows bar 97.
    for (int32_t value : {PROGRESS_CONNECT_STARTED, progress_for_block(0), progress_for_block(250),
                          PROGRESS_LAST_BLOCK, PROGRESS_DONE, -1, 258})
        ReportProgress(value);
    Language = 0;
    ReportProgress(PROGRESS_DONE);
    // Clearing the installed view and resetting Language leaves the globals as the other tests
    // expect them.
    setUpdateView(nullptr);
    Language = 1;
    EXPECT_EQ(view->changes,
              (Changes{"bar 0", "status 請開啟手機電源", "bar 0", "status 更新執行中, 請稍待",
                       "bar 97", "status 更新執行中, 請稍待", "bar 99", "status 更新執行中, 請稍待",
                       "bar 100", "status 更新完成", "bar 100", "status Update Success"}));
}

} // namespace
