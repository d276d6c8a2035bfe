#include "office/ChangeDocument.h"
#include "package/Package.h"

#include <array>

using office::NewPropertyValue;
using office::PropertyValue;

void changeDocument(Statements& s, office::Office& office, const RunChoices& choices, const QString& source,
                    OutputGuard& guard, const RunPacing& pacing)
{
    QString fileName;
    QString output;
    office::DocumentRef document;
    office::FrameRef frame;
    std::optional<office::DocumentInfo> info;
    std::vector<std::optional<PropertyValue>> properties(10);
    std::optional<PropertyValue> url, filter;

    auto build = [&](int number, std::optional<PropertyValue>& slot, const QString& name, auto value) {
        s.run(number, [&] { slot = NewPropertyValue(office, name, value()); });
    };
    // "Do not change" writes back exactly what the document holds.
    auto kept = [&](const QString& member) {
        return [&, member] {
            if (!info)
                throw Failure(QStringLiteral("The document information is not available: the document is not loaded."));
            return office::member(*info, member);
        };
    };
    auto given = [&](QVariant value) { return [value] { return value; }; };
    const auto yield = [&] { pacing.yieldNow(); };

    // Its statements share one start limit of the office.
    try {
        office.beginDocument();
    } catch (const std::exception&) {
        // The statements below meet and report whatever is wrong with the office.
    }
    s.run(122, [&] { fileName = FileNameFromPath(source); });
    s.run(124, [&] { output = outputPathFor(source, choices.outputFolder); });
    s.run(140, [&] { office.obtainServiceManager(); });
    s.run(142, [&] { office.createInstance(QStringLiteral("com.sun.star.frame.Desktop")); });
    s.run(144, [&] {
        // The office would open a damaged package its own way, and a file named .odt that is
        // no package as plain text: neither is its to change.
        package::requireUndamaged(source);
        document = office.loadComponentFromURL(office::fileUrl(source), QStringLiteral("_blank"), 0, {});
    });
    s.run(146, [&] { office.createInstance(QStringLiteral("com.sun.star.frame.DispatchHelper")); });
    s.run(150, [&] { frame = office.frameOf(document); });
    s.run(152, [&] { info = office.documentInfo(document); });
    s.run(154, yield);
    s.run(156, yield);

    build(158, properties[0], QStringLiteral("Properties.UseUserData"), given(true));
    build(160, properties[1], QStringLiteral("Properties.DeleteUserData"), given(false));
    // A property the run sets takes its value (the keyword list as it is: the office keeps a list
    // exactly); one it keeps writes back what the document holds. Each property has its own
    // statements: the test, the set and the kept value.
    struct Steps {
        int test, set, keep;
    };
    constexpr std::array<Steps, allProperties.size()> steps{{{170, 176, 178}, {180, 186, 188}, {190, 196, 198}, {200, 206, 208}}};
    for (const Property id : allProperties) {
        std::optional<PropertyValue>& slot = properties[2 + std::size_t(id)];
        const QString member = QString(namesOf(id).office);
        const std::optional<QVariant> edit = office::edited(choices.properties, id);
        const Steps& at = steps[std::size_t(id)];
        if (id == Property::Title && s.test(162, [&] { return choices.titleFromFileName; }))
            build(168, slot, QStringLiteral("Properties.") + member, [&] { return QVariant(fileName); });
        else if (s.test(at.test, [&] { return edit.has_value(); }))
            build(at.set, slot, QStringLiteral("Properties.") + member, given(*edit));
        else
            build(at.keep, slot, QStringLiteral("Properties.") + member, kept(member));
    }
    build(210, properties[6], QStringLiteral("Properties.AutoReload"), given(false));
    build(212, properties[7], QStringLiteral("Properties.AutoReloadTime"), given(0));
    build(214, properties[8], QStringLiteral("Properties.AutoReloadURL"), given(QString()));
    build(216, properties[9], QStringLiteral("Properties.AutoReloadFrame"), given(QString()));

    s.run(218, [&] {
        office::PropertyValues values;
        for (const auto& slot : properties) {
            // A value that could not be built must not be replaced by a guess.
            if (!slot)
                throw Failure(QStringLiteral("The properties are not set: not every value could be built."));
            values.push_back(*slot);
        }
        office.executeDispatch(frame, office::SetDocumentProperties, QString(), 0, values);
    });
    build(220, url, QStringLiteral("URL"), [&] { return QVariant(office::fileUrl(output)); });
    build(222, filter, QStringLiteral("FilterName"), given(office::Writer8));
    s.run(224, [&] {
        guard.check(source, output);
        if (!url || !filter)
            throw Failure(QStringLiteral("The document is not stored: its save values could not be built."));
        office.executeDispatch(frame, office::SaveAs, QString(), 0, {*url, *filter});
        guard.wrote(output);
    });
    s.run(226, [&] { pacing.pauseNow(); });
    s.run(228, yield);
    s.run(230, yield);
    s.run(232, [&] { office.close(document, true); });
    s.run(234, [&] { document.reset(); });
}
