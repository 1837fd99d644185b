// scripts/setup installing ser2net for the tests: Debian's package enables and starts a service
// that offers the machine's serial lines on the network; set-up must never leave it so, and must
// leave alone a ser2net that was installed before it ran. The package manager, systemd and the
// machine's folders are stand-ins in a folder of the test's own, so the rows run the script
// itself without installing anything. The same for PostgreSQL, whose package would create a
// cluster and start its server.
#include "tests/support/RunScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// dpkg-query -W -f='${Status}' PACKAGE: installed unless listed in missing.
const char* const FakeDpkgQuery = R"(#!/bin/sh
for package; do :; done
if grep -qx "$package" "$ULVO_SETUP_ROOT/missing"; then exit 1; fi
printf 'install ok installed'
)";

const char* const FakeSudo = R"(#!/bin/sh
exec "$@"
)";

// What ser2net's maintainer scripts do on a first install: enable and start the service through
// systemd where it runs, else start it through the init script, which policy-rc.d may refuse
// (asked as invoke-rc.d asks it for a service not yet linked to start in the runlevel).
const char* const FakeAptGet = R"sh(#!/bin/sh
echo "apt-get $*" >>"$ULVO_SETUP_ROOT/calls"
[ "$1" = install ] || exit 0
case " $* " in *" ser2net "*) ;; *) exit 0 ;; esac
if [ -d "$ULVO_SETUP_ROOT/run/systemd/system" ]; then
    systemctl enable ser2net.service
    systemctl start ser2net.service || true
    exit 0
fi
policy="$ULVO_SETUP_ROOT/usr/sbin/policy-rc.d"
allowed=0
[ ! -x "$policy" ] || "$policy" --quiet ser2net "(start)" 2 || allowed=$?
[ "$allowed" -eq 101 ] || echo started >>"$ULVO_SETUP_ROOT/calls"
)sh";

// Keeps the unit's state as files: a mask, an enablement, a running service.
const char* const FakeSystemctl = R"sh(#!/bin/sh
echo "systemctl $*" >>"$ULVO_SETUP_ROOT/calls"
state="$ULVO_SETUP_ROOT/state"
case "$*" in
"mask --runtime ser2net.service") touch "$state/masked" ;;
"unmask --runtime ser2net.service") rm -f "$state/masked" ;;
"enable ser2net.service") touch "$state/enabled" ;;
"disable --now ser2net.service") rm -f "$state/enabled" "$state/running" ;;
"start ser2net.service")
    [ ! -e "$state/masked" ] || exit 1
    touch "$state/running"
    echo started >>"$ULVO_SETUP_ROOT/calls" ;;
"mask --runtime postgresql.service") touch "$state/postgresql-masked" ;;
"unmask --runtime postgresql.service") rm -f "$state/postgresql-masked" ;;
"start postgresql.service")
    [ ! -e "$state/postgresql-masked" ] || exit 1
    touch "$state/postgresql-running"
    echo "postgresql started" >>"$ULVO_SETUP_ROOT/calls" ;;
*) exit 1 ;;
esac
)sh";

// What PostgreSQL's maintainer scripts do on a first install: create the cluster 15/main unless
// createcluster.conf or a drop-in of createcluster.d says create_main_cluster = false, and start
// the service (systemd's, or through invoke-rc.d, which asks policy-rc.d). ser2net as above.
const char* const FakeAptGetWithPostgresql = R"sh(#!/bin/sh
echo "apt-get $*" >>"$ULVO_SETUP_ROOT/calls"
[ "$1" = install ] || exit 0
policy="$ULVO_SETUP_ROOT/usr/sbin/policy-rc.d"
asks() {
    allowed=0
    [ ! -x "$policy" ] || "$policy" --quiet "$1" "(start)" 2 || allowed=$?
    [ "$allowed" -eq 101 ] || echo "$1 started" >>"$ULVO_SETUP_ROOT/calls"
}
case " $* " in *" ser2net "*)
    if [ -d "$ULVO_SETUP_ROOT/run/systemd/system" ]; then
        systemctl start ser2net.service || true
    else
        asks ser2net
    fi ;;
esac
case " $* " in *" postgresql-15 "*)
    common="$ULVO_SETUP_ROOT/etc/postgresql-common"
    if ! cat "$common/createcluster.conf" "$common"/createcluster.d/*.conf 2>/dev/null |
        grep -q '^create_main_cluster = false'; then
        echo "cluster 15/main created" >>"$ULVO_SETUP_ROOT/calls"
    fi
    if [ -d "$ULVO_SETUP_ROOT/run/systemd/system" ]; then
        systemctl start postgresql.service || true
    else
        asks postgresql
    fi ;;
esac
)sh";

// The links of init systems that do not run: recorded, so nothing of the machine's own changes.
const char* const FakeLinkHelper = R"sh(#!/bin/sh
echo "${0##*/} $*" >>"$ULVO_SETUP_ROOT/calls"
)sh";

const char* const DockerPolicy = "#!/bin/sh\nexit 101\n";

// A process's command line as /proc shows it: each argument ended by a null byte.
std::string Cmdline(std::initializer_list<std::string> arguments) {
    std::string bytes;
    for (const std::string& argument : arguments) {
        bytes += argument;
        bytes += '\0';
    }
    return bytes;
}

// The service's own command line, a test's ser2net with a configuration of its own, and a
// ser2net the owner built, on the system's configuration.
const std::string ServiceSer2net =
    Cmdline({"/usr/sbin/ser2net", "-n", "-c", "/etc/ser2net.yaml", "-P", "/run/ser2net.pid"});
const std::string TestSer2net =
    Cmdline({"/usr/sbin/ser2net", "-c", "/tmp/t/ser2net.yaml", "-P", "/tmp/t/ser2net.pid"});
const std::string OwnersSer2net = Cmdline({"/usr/local/sbin/ser2net", "-n"});

struct Case {
    const char* name;
    std::vector<std::string> missing;
    bool systemd;
    // The machine's own policy-rc.d; none when empty.
    std::string machinePolicy = {};
    // Processes in the stand-in /proc: pid and command line.
    std::vector<std::pair<std::string, std::string>> processes = {};
    int exit = 0;
    bool touchesService = true;
    // Part of standard error.
    std::string err = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

bool Write(const QString& path, const std::string& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        return false;
    }
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner |
                                              QFile::ExeGroup | QFile::ExeOther);
}

std::string Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class SetupScriptTest : public ::testing::TestWithParam<Case> {};

TEST_P(SetupScriptTest, Ser2netInstalledForTheTestsIsNeverLeftServing) {
    const Case& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    const QString bin = r + "/bin";
    ASSERT_TRUE(Write(bin + "/dpkg-query", FakeDpkgQuery, true));
    ASSERT_TRUE(Write(bin + "/sudo", FakeSudo, true));
    ASSERT_TRUE(Write(bin + "/apt-get", FakeAptGet, true));
    ASSERT_TRUE(Write(bin + "/systemctl", FakeSystemctl, true));
    ASSERT_TRUE(Write(bin + "/deb-systemd-helper", FakeLinkHelper, true));
    ASSERT_TRUE(Write(bin + "/update-rc.d", FakeLinkHelper, true));
    std::string missing;
    for (const std::string& package : c.missing) {
        missing += package + "\n";
    }
    ASSERT_TRUE(Write(r + "/missing", missing));
    ASSERT_TRUE(QDir().mkpath(r + "/state"));
    ASSERT_TRUE(QDir().mkpath(r + "/proc"));
    ASSERT_TRUE(QDir().mkpath(r + "/usr/sbin"));
    if (c.systemd) {
        ASSERT_TRUE(QDir().mkpath(r + "/run/systemd/system"));
    }
    const QString policy = r + "/usr/sbin/policy-rc.d";
    if (!c.machinePolicy.empty()) {
        ASSERT_TRUE(Write(policy, c.machinePolicy, true));
    }
    for (const auto& [pid, cmdline] : c.processes) {
        ASSERT_TRUE(Write(r + "/proc/" + QString::fromStdString(pid) + "/cmdline", cmdline));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", bin + ":" + environment.value("PATH"));
    environment.insert("ULVO_SETUP_ROOT", r);
    ScriptResult result;
    ASSERT_NO_FATAL_FAILURE(RunScript("setup", {"--packages-only"}, environment, result));

    EXPECT_EQ(result.exit, c.exit) << result.out << result.err;
    const std::string calls = Read(r + "/calls");
    EXPECT_NE(calls.find("apt-get install"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("started"), std::string::npos) << "the service was started:\n" << calls;
    EXPECT_TRUE(QDir(r + "/state").isEmpty(QDir::Files))
        << "masked, enabled or running is left:\n"
        << QDir(r + "/state").entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(calls.find("systemctl") != std::string::npos, c.touchesService && c.systemd) << calls;
    if (c.touchesService && c.systemd) {
        EXPECT_LT(calls.find("systemctl mask"), calls.find("apt-get install")) << calls;
    }
    // Without systemd running, the unit the package enabled is disabled all the same.
    EXPECT_EQ(calls.find("deb-systemd-helper disable ser2net.service") != std::string::npos,
              c.touchesService && !c.systemd)
        << calls;
    if (c.machinePolicy.empty()) {
        EXPECT_FALSE(QFile::exists(policy)) << "set-up's policy-rc.d is left behind";
    } else {
        EXPECT_EQ(Read(policy), c.machinePolicy);
    }
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetupScriptTest,
    ::testing::Values(
        Case{"InstalledWhereSystemdRuns", {"ser2net", "jq"}, true},
        Case{"InstalledWhereNoInitRuns", {"ser2net"}, false},
        // A container's policy-rc.d that refuses every start is the machine's:
        // set-up uses it as it is.
        Case{"InstalledUnderTheMachinesPolicy", {"ser2net"}, false, DockerPolicy},
        // Its service is the owner's, configured or not: nothing is asked of it.
        Case{"InstalledBeforeSetUp", {"jq"}, true, {}, {}, 0, false},
        // A ser2net of the package on the system's configuration still runs after the
        // install (an init past set-up's policy): set-up names it, says what to do and
        // fails. A test's ser2net and one the owner built are not named.
        Case{"ServiceLeftServing",
             {"ser2net"},
             false,
             {},
             {{"4242", ServiceSer2net}, {"4243", TestSer2net}, {"4244", OwnersSer2net}},
             1,
             true,
             "ser2net (process 4242) serves /etc/ser2net.yaml"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct PostgresqlCase {
    const char* name;
    std::vector<std::string> missing;
    bool systemd;
    std::string machinePolicy = {};
};

void PrintTo(const PostgresqlCase& c, std::ostream* os) {
    *os << c.name;
}

class PostgresqlSetupTest : public ::testing::TestWithParam<PostgresqlCase> {};

// The tests start PostgreSQL servers of their own: set-up installs the server without the
// cluster Debian's package would create and without starting a service, and touches neither
// where PostgreSQL was installed before it ran.
TEST_P(PostgresqlSetupTest, InstalledForTheTestsWithoutAClusterOrAServer) {
    const PostgresqlCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    const QString bin = r + "/bin";
    ASSERT_TRUE(Write(bin + "/dpkg-query", FakeDpkgQuery, true));
    ASSERT_TRUE(Write(bin + "/sudo", FakeSudo, true));
    ASSERT_TRUE(Write(bin + "/apt-get", FakeAptGetWithPostgresql, true));
    ASSERT_TRUE(Write(bin + "/systemctl", FakeSystemctl, true));
    ASSERT_TRUE(Write(bin + "/deb-systemd-helper", FakeLinkHelper, true));
    ASSERT_TRUE(Write(bin + "/update-rc.d", FakeLinkHelper, true));
    std::string missing;
    for (const std::string& package : c.missing) {
        missing += package + "\n";
    }
    ASSERT_TRUE(Write(r + "/missing", missing));
    ASSERT_TRUE(QDir().mkpath(r + "/state"));
    ASSERT_TRUE(QDir().mkpath(r + "/proc"));
    ASSERT_TRUE(QDir().mkpath(r + "/usr/sbin"));
    if (c.systemd) {
        ASSERT_TRUE(QDir().mkpath(r + "/run/systemd/system"));
    }
    const QString policy = r + "/usr/sbin/policy-rc.d";
    if (!c.machinePolicy.empty()) {
        ASSERT_TRUE(Write(policy, c.machinePolicy, true));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", bin + ":" + environment.value("PATH"));
    environment.insert("ULVO_SETUP_ROOT", r);
    ScriptResult result;
    ASSERT_NO_FATAL_FAILURE(RunScript("setup", {"--packages-only"}, environment, result));

    EXPECT_EQ(result.exit, 0) << result.out << result.err;
    const std::string calls = Read(r + "/calls");
    EXPECT_NE(calls.find("apt-get install"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("created"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("started"), std::string::npos) << calls;
    EXPECT_TRUE(QDir(r + "/state").isEmpty(QDir::Files))
        << "masked or running is left:\n"
        << QDir(r + "/state").entryList(QDir::Files).join(' ').toStdString();
    const bool installed =
        std::find(c.missing.begin(), c.missing.end(), "postgresql-15") != c.missing.end();
    EXPECT_EQ(QFile::exists(r + "/etc/postgresql-common/createcluster.d"), installed);
    if (c.machinePolicy.empty()) {
        EXPECT_FALSE(QFile::exists(policy)) << "set-up's policy-rc.d is left behind";
    } else {
        EXPECT_EQ(Read(policy), c.machinePolicy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PostgresqlSetupTest,
    ::testing::Values(
        PostgresqlCase{"WhereSystemdRuns", {"postgresql-15"}, true},
        PostgresqlCase{"WhereNoInitRuns", {"postgresql-15"}, false},
        // Set-up's own policy for ser2net, written a moment before, refuses both.
        PostgresqlCase{"WithSer2netWhereNoInitRuns", {"ser2net", "postgresql-15"}, false},
        PostgresqlCase{"WithSer2netWhereSystemdRuns", {"ser2net", "postgresql-15"}, true},
        PostgresqlCase{"UnderTheMachinesPolicy", {"postgresql-15"}, false, DockerPolicy},
        PostgresqlCase{"InstalledBeforeSetUp", {"jq"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
