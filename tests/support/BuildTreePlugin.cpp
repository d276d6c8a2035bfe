// Compiled into every test and benchmark program: they live in the build folder but not beside
// the UNO plugin, so they look for it where the build put it. The installed programs never do.
#include "office/UnoOffice.h"

namespace {

const bool pluginFolderAdded = [] {
    office::addUnoPluginFolder(QStringLiteral(HV_UNO_PLUGIN_DIR));
    return true;
}();

} // namespace
