// The main window as the browser shows it: a static page, its style and its script. The page
// frames the generated pages in an iframe (the browser control), draws the two-pane status bar
// with the progress bars, shows message boxes, the About box and the folder picker, and polls
// the server for the state the processing thread publishes.
#pragma once

#include <string_view>

namespace cg::web {

std::string_view MainWindowHtml();
std::string_view MainWindowStyle();
std::string_view MainWindowScript();

}  // namespace cg::web
