/*
 * Hands each action to the target method of the same kind through std::visit over a set of
 * lambdas, strictly in list order. Only OpenPort's lambda passes on the target's result; every
 * other lambda returns true. A failed open is therefore the only thing that stops the loop, and
 * the actions after it are not carried out.
 */
#include "bootloader/iap_perform.h"

namespace tolvane::iap {

namespace {

// Merges the lambdas into one callable whose operator() overloads are all of theirs. The deduction
// guide on the next line lets Overloaded{...} take the lambdas' types. An Action alternative that
// no lambda accepts makes std::visit fail to compile.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

bool Perform(const Actions &actions, ActionTarget &target) {
    for (const Action &action : actions) {
        const bool carryOn =
            std::visit(Overloaded{
                           [&](const SendFrame &a) {
                               target.send(a.frame);
                               return true;
                           },
                           [&](const OpenPort &a) { return target.openPort(a.portName, a.baud); },
                           [&](const ClosePort &) {
                               target.closePort();
                               return true;
                           },
                           [&](const Wait &a) {
                               target.wait(a.milliseconds);
                               return true;
                           },
                           [&](const LogText &a) {
                               target.log(a);
                               return true;
                           },
                           [&](const ShowMessage &a) {
                               target.showMessage(a.text);
                               return true;
                           },
                           [&](const SetTimer &a) {
                               target.setTimer(a.timer, a.enabled, a.intervalMs);
                               return true;
                           },
                           [&](const SetProgressRange &a) {
                               target.setProgressRange(a.minimum, a.maximum);
                               return true;
                           },
                           [&](const SetProgressPosition &a) {
                               target.setProgressPosition(a.position);
                               return true;
                           },
                           [&](const ShowProgress &a) {
                               target.showProgress(a.visible);
                               return true;
                           },
                           [&](const SelectBlockSize &a) {
                               target.selectBlockSize(a.blockSize);
                               return true;
                           },
                           [&](const AskPassword &) {
                               target.askPassword();
                               return true;
                           },
                           [&](const SaveReadBack &a) {
                               target.saveReadBack(a.image);
                               return true;
                           },
                           [&](const ReadBackFailed &a) {
                               target.readBackFailed(a.reason);
                               return true;
                           },
                           [&](const WriteVerified &a) {
                               // The whole WriteVerified result is handed on, not single fields.
                               target.writeVerified(a);
                               return true;
                           },
                       },
                       action);
        // Actions already performed stay done; only the rest of the list is dropped.
        if (!carryOn)
            return false;
    }
    // An empty list also returns true.
    return true;
}

} // namespace tolvane::iap
