/*
 * Table-driven check of how the command-line parser picks its three options out of an argument
 * list. Each row pairs a full argument list, program name first, with the four getter results
 * expected from it, and one loop runs every row through a new parser object.
 */
#include "softwareupdate/Parameters.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(Parameters, ReadsTheInstallerOptionsOutOfAnyCommandLine) {
    struct Row {
        const char* what;
        QStringList arguments;
        // False also when an earlier option consumes the text: after a bare --sunolaunch,
        // "--suinstall=/opt/app" counts as that option's value, so no install is requested.
        bool install;
        QString folder;
        // Presence decides, not the value: "--sunolaunch=false" still expects true.
        bool noLaunch;
        bool updated;
    };
    // Rows are filled by position, so swapping two of the bools still compiles and silently
    // changes the expectation.
    const Row rows[] = {
        {"nothing", {"app"}, false, "", false, false},
        {"value after =", {"app", "--suinstall=/opt/my app"}, true, "/opt/my app", false, false},
        {"value as the next argument",
         {"app", "--suinstall", "/opt/app"},
         true,
         "/opt/app",
         false,
         false},
        {"all three",
         {"app", "--suinstall=/opt/app", "--sunolaunch=true", "--suupdated=true"},
         true,
         "/opt/app",
         true,
         true},
        {"values are not compared",
         {"app", "--sunolaunch=false", "--suupdated=no"},
         false,
         "",
         true,
         true},
        {"a single dash selects nothing",
         {"app", "-suinstall=/opt/app", "-sunolaunch", "true"},
         false,
         "",
         false,
         false},
        {"sunolaunch without = swallows suinstall",
         {"app", "--sunolaunch", "--suinstall=/opt/app"},
         false,
         "",
         true,
         false},
        {"sunolaunch last, without a value",
         {"app", "--suinstall=/opt/app", "--sunolaunch"},
         true,
         "/opt/app",
         true,
         false},
        {"the application's own options around them",
         {"app", "--appcast", "http://127.0.0.1/a.xml", "-m", "x", "--suupdated=true",
          "--news=http://127.0.0.1/n", "photo.jpg"},
         false,
         "",
         false,
         true},
        {"a value that looks like an option",
         {"app", "--suinstall", "--suupdated=true"},
         true,
         "--suupdated=true",
         false,
         false},
    };
    for (const Row& row : rows) {
        // The checks below don't stop the loop, so this label tells which row failed.
        SCOPED_TRACE(row.what);
        const SoftwareUpdate::Parameters parameters(row.arguments);
        EXPECT_EQ(parameters.isInstallRequested(), row.install);
        EXPECT_EQ(parameters.installDirectory(), row.folder);
        EXPECT_EQ(parameters.isNoLaunch(), row.noLaunch);
        EXPECT_EQ(parameters.isUpdated(), row.updated);
    }
}

}  // namespace
