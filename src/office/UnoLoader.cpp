// Loads the UNO plugin on first use and hands out its offices; without it (LibreOffice's
// libraries missing) an office that only says that LibreOffice is not installed.
#include "office/OfficeProcess.h"
#include "office/OfficeFailure.h"
#include "office/UnoOffice.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace office {

namespace {

struct Plugin {
    MakeUnoOffice make = nullptr;
    QString error;
};

QStringList& extraPluginFolders()
{
    static QStringList folders;
    return folders;
}

const Plugin& plugin()
{
    static Plugin loaded;
    static std::once_flag once;
    std::call_once(once, [] {
#ifndef HV_UNO_PLUGIN_NAME
        // Built without the office (not even a plugin of another build is loaded).
        loaded.error = QStringLiteral("this build has no office (it was configured with -DHALVORINE_OFFICE=OFF)");
#else
        // Only beside the program (build folder and install alike): a folder named at build time
        // may be one that another user can write to on the machine where the program runs.
        QStringList candidates;
        if (QCoreApplication::instance())
            candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/" HV_UNO_PLUGIN_FOLDER "/" HV_UNO_PLUGIN_NAME);
        for (const QString& folder : std::as_const(extraPluginFolders()))
            candidates << folder + QStringLiteral("/" HV_UNO_PLUGIN_NAME);
        QStringList errors;
        for (const QString& path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                errors << QString::fromLocal8Bit(::dlerror());
                continue;
            }
            if (auto make = reinterpret_cast<MakeUnoOffice>(::dlsym(handle, MakeUnoOfficeSymbol))) {
                loaded.make = make;
                return;
            }
            errors << QStringLiteral("%1 has no %2").arg(path, QLatin1String(MakeUnoOfficeSymbol));
            ::dlclose(handle);
        }
        loaded.error = errors.isEmpty() ? QStringLiteral("the office plugin %1 was not found").arg(candidates.join(", "))
                                        : errors.join(QStringLiteral("; "));
#endif
    });
    return loaded;
}

// Every call fails the same way: the office is not there.
class MissingOffice final : public Office {
public:
    bool installed() override { return false; }
    void obtainServiceManager() override { fail(); }
    void createInstance(const QString&) override { fail(); }
    DocumentRef loadComponentFromURL(const QString&, const QString&, int, const PropertyValues&) override { fail(); }
    FrameRef frameOf(const DocumentRef&) override { fail(); }
    DocumentInfo documentInfo(const DocumentRef&) override { fail(); }
    void executeDispatch(const FrameRef&, const QString&, const QString&, int, const PropertyValues&) override { fail(); }
    void close(const DocumentRef&, bool) override { fail(); }

private:
    [[noreturn]] static void fail()
    {
        throw OfficeFailure(QStringLiteral("LibreOffice is not installed"), pluginLoadError(), Reason::NotFound);
    }
};

} // namespace

QString pluginLoadError() { return plugin().error; }

void addUnoPluginFolder(const QString& folder) { extraPluginFolders() << folder; }

bool officeInstalled(const QString& executable)
{
    return !findOfficeExecutable(executable).isEmpty() && plugin().make != nullptr;
}

QString missingOfficeAdvice()
{
    return QStringLiteral("LibreOffice is missing: its program or its libraries were not found. Install LibreOffice "
                          "Writer, for example with \"sudo apt-get install libreoffice-writer\" (or "
                          "libreoffice-writer-nogui on a machine without a display), then try again.");
}

std::unique_ptr<Office> makeUnoOffice(const UnoOfficeOptions& options)
{
    ignoreBrokenPipes();
    if (!plugin().make)
        return std::make_unique<MissingOffice>();
    return std::unique_ptr<Office>(plugin().make(options, UnoPluginVersion));
}

} // namespace office
