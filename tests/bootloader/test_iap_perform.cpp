/*
 * Checks Perform, which walks a list of actions and calls the matching ActionTarget method for
 * each one, in list order. Recorder stands in for the target and records one string per call, so
 * each test compares the whole call sequence at once. The second test shows that a port that fails
 * to open makes Perform return false and skip every action after it.
 */
#include "bootloader/iap_perform.h"

#include <gtest/gtest.h>

namespace {

using namespace tolvane::iap;

// Writes down what it was asked to do, one word per call.
class Recorder : public ActionTarget {
  public:
    std::vector<std::string> calls;
    // Set to false to make openPort fail, as the second test does.
    bool portOpens = true;

    void send(const Bytes &frame) override {
        calls.push_back("send " + std::to_string(frame.size()));
    }
    bool openPort(const std::string &name, std::uint32_t baud) override {
        calls.push_back("reopen " + name + " " + std::to_string(baud));
        return portOpens;
    }
    void closePort() override { calls.push_back("close"); }
    void wait(int ms) override { calls.push_back("wait " + std::to_string(ms)); }
    void log(const LogText &text) override { calls.push_back("log " + text.text); }
    void showMessage(const std::string &text) override { calls.push_back("message " + text); }
    void setTimer(TimerId, bool enabled, int ms) override {
        calls.push_back(std::string(enabled ? "start " : "stop ") + std::to_string(ms));
    }
    void askPassword() override { calls.push_back("password"); }
    void saveReadBack(const Bytes &image) override {
        calls.push_back("save " + std::to_string(image.size()));
    }
    void readBackFailed(const std::string &reason) override { calls.push_back("failed " + reason); }
    void writeVerified(const WriteVerified &r) override {
        // Only a mismatch records its offset; a match gives just the word.
        calls.push_back(r.equal ? "verified" : "differs " + std::to_string(r.offset));
    }
};

TEST(Perform, CarriesOutTheActionsInOrder) {
    Recorder r;
    // SetProgressPosition has no call on the target here, so it leaves no entry between the timer
    // start and the save.
    const Actions actions{OpenPort{"COM3", 9600},
                          LogText::Line(">>x"),
                          Wait{10},
                          SendFrame{Bytes(16)},
                          SetTimer{TimerId::Read, true, 150},
                          SetProgressPosition{3},
                          SaveReadBack{Bytes(4)},
                          ReadBackFailed{"block 3"},
                          WriteVerified{false, 2, 1030, 0x08005406, "block 2"},
                          ClosePort{}};
    // True when every action was carried out.
    EXPECT_TRUE(Perform(actions, r));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"reopen COM3 9600", "log >>x", "wait 10",
                                                 "send 16", "start 150", "save 4", "failed block 3",
                                                 "differs 1030", "close"}));
}

TEST(Perform, APortThatDoesNotOpenDropsTheRest) {
    Recorder r;
    r.portOpens = false;
    const Actions actions{OpenPort{"COM9", 115200}, LogText::Line(">>COM PORT: COM9"),
                          SendFrame{Bytes(16)}};
    EXPECT_FALSE(Perform(actions, r));
    // Only the open attempt is recorded; the log line and the frame after it are dropped.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"reopen COM9 115200"}));
}

} // namespace
