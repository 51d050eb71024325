#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings_check.h"

namespace check_text {

// The report for a person, in the language of the locale: the values in effect, the bars, the
// buttons, then the findings. `link_target` is where the settings file links to, if it does.
std::string FormatSettingsCheck(const core::TSettingsCheck& check,
                                const std::string& link_target = "");

// One finding's text, without its line.
std::string FindingText(const core::TCheckFinding& finding, const core::TSettingsCheck& check);

// The columns a text takes on a terminal: one for each character, not each byte.
std::size_t TextWidth(std::string_view text);

// Fills "{1}" to "{9}" in a translated text with values.
std::string Fill(std::string_view text, std::initializer_list<std::string> values);

}  // namespace check_text
