#pragma once
// What a fleet run did, step by step per module: the report file's lines and the exit code.
#include <string>
#include <vector>

namespace tolvane::cli {

struct FleetStepResult {
    std::string mac, ip;
    std::string step;    // table1, verify1, table2, verify2, write, reboot, search
    int code = 0;        // the exit code this step alone would give (0: done)
    std::string message; // the module's confirmation or the reason it failed
    double seconds = 0;
    // Done without sending: the module already held what the step would have written.
    bool unchanged = false;
};

// "ok", "failed", "bad-input", "no-answer", "not-found" for codes 0 to 4.
std::string ResultWord(int code);
// The result column: "unchanged" for a step that found nothing to send, else ResultWord.
std::string ResultWord(const FleetStepResult &result);

// Header "mac,ip,step,result,message,seconds", then one line per result, CRLF line ends.
std::string FleetReportCsv(const std::vector<FleetStepResult> &results);

// The modules that completed every step without sending anything that changes them (the reads
// and checks aside), as "MAC IP", in the order of their first step.
std::vector<std::string> UnchangedModules(const std::vector<FleetStepResult> &results);

// The worst outcome: the highest code of all steps, 0 when every step is done.
int WorstCode(const std::vector<FleetStepResult> &results);

// Writes the report in one step (a temporary file renamed over the target). Throws a Failure
// (FileFailed) naming the file.
void WriteFleetReport(const std::string &path, const std::vector<FleetStepResult> &results);

} // namespace tolvane::cli
