#pragma once
// velmora-cli firmware check|send|resume: the "Firmware" view's check and the whole
// upgrade of units named by address, through the same core verbs as the
// window (AppCore::update_firmware_for_unit and the check job).
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

int firmware_check_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int firmware_send_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Resumes the campaign whose journal a closed or killed run left.
int firmware_resume_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
