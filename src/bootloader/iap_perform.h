#pragma once
// One way to carry out the engine's actions: FirmwareSession implements ActionTarget (tests a
// recording one), and Perform walks the list in order, with the rule that a port that cannot
// be opened drops what follows.
#include "bootloader/iap_actions.h"

namespace tolvane::iap {

class ActionTarget {
  public:
    virtual ~ActionTarget() = default;

    virtual void send(const Bytes &frame) = 0;
    // Close (after draining what was written), open at baud 8N1, and answer the engine
    // (portOpened) before returning. False when it could not be opened; the target has
    // reported why.
    virtual bool openPort(const std::string &portName, std::uint32_t baud) = 0;
    virtual void closePort() = 0;
    virtual void wait(int milliseconds) = 0;
    virtual void log(const LogText &text) = 0;
    virtual void showMessage(const std::string &text) = 0;
    virtual void setTimer(TimerId timer, bool enabled, int intervalMs) = 0;
    // Asks for the read-back password, checks it against the store and answers the engine
    // (passwordEntered).
    virtual void askPassword() = 0;
    virtual void saveReadBack(const Bytes &image) = 0;
    virtual void readBackFailed(const std::string &reason) = 0;
    virtual void writeVerified(const WriteVerified &result) = 0;

    // Display only; a target without a progress bar or block-size list may ignore them.
    virtual void setProgressRange(int /*minimum*/, int /*maximum*/) {}
    virtual void setProgressPosition(int /*position*/) {}
    virtual void showProgress(bool /*visible*/) {}
    virtual void selectBlockSize(std::uint16_t /*blockSize*/) {}
};

// Carries out the actions in order. Returns false when an OpenPort failed; the actions after
// it were not carried out.
bool Perform(const Actions &actions, ActionTarget &target);

} // namespace tolvane::iap
