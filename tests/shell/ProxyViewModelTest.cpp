/*
 * Drives a proxy view model, the form it hands out and Qt's application-wide proxy through tables
 * of cases. Settings enter either directly or through the form followed by setup(), and the tests
 * then read back the values, the form and the number of signals. A second test exercises the
 * form's setters on their own. The last one checks what a view model's settings become as the
 * application proxy, which is state of the whole process and so is set to a known value before
 * each check.
 */
#include "apputils/ProxyViewModel.h"

#include "AppTestSupport.h"
#include "gui/ListModelWithIndex.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QStringList>

namespace {

using AppUtils::Qml::ProxyViewModel;
using AppUtils::Qml::SetupProxyViewModel;
using corvane::http::HttpProxySettings;

// What a case does to a new view model.
enum class Step {
    // Leaves the view model as constructed, so its row states the defaults.
    Nothing,
    // setProxySettings with the values.
    Set,
    // The form filled with the values and the type list at `formIndex`,
    // then setup().
    Setup,
    // Set, then resetProxyValues().
    SetThenReset,
    // Set, then setProxySettings with the same values and the enabled flag
    // turned over.
    SetThenFlipEnabled,
};

// One row holds the input first and the expected readings after it. Which inputs count depends on
// the step: the form index matters to Setup alone, and the enabled flag to the steps that go
// through proxyOf().
struct ProxyCase {
    const char* what;
    Step step;
    // A plain number, so that rows can also hold values the view model has no name for: 7 is
    // expected to read back as AutoDetect, just as -1 is.
    int type;
    const char* host;
    const char* port;
    const char* login;
    const char* password;
    bool enabled;
    // Position in the type list, not a type value: 1 selects SOCKS5, whose value is 3. With -1
    // nothing is selected and setup() is expected to settle on HTTP.
    int formIndex;
    // Expected afterwards.
    ProxyViewModel::ProxyType proxyType;
    // Empty where the port is refused. An accepted port keeps its text, so "+8080" comes back with
    // its sign and not as "8080".
    const char* readPort;
    // True takes a host, a port from 1 to 65535, and either both login and password or neither.
    // The enabled flag has no part in it: the "switched off" row is still defined.
    bool proxyDefined;
    // Can differ from the flag given. Without a host it reads false although true was set, while a
    // bad port set directly leaves it true. Setup rows give false and still expect true when the
    // form is complete.
    bool readEnabled;
    // The list position that matches the type in force, so HTTP (value 0) is expected at 2. It is
    // -1 for SOCKS4 and AutoDetect, which the list does not offer.
    int readFormIndex;
    // proxyChanged, proxyEnabledChanged and proxyDefinedChanged emitted together,
    // during the last step.
    int emitted;
};

HttpProxySettings proxyOf(const ProxyCase& c) {
    HttpProxySettings proxy;
    // The cast passes numbers outside the named types through unchanged; turning them into
    // AutoDetect is left to the view model.
    proxy.type = static_cast<corvane::http::ProxyType>(c.type);
    proxy.address = c.host;
    proxy.port = c.port;
    proxy.user = c.login;
    proxy.password = c.password;
    proxy.enabled = c.enabled;
    return proxy;
}

// Each item of the type list as its label and value.
QStringList offered(const Gui::ListModelWithIndex& types) {
    QStringList items;
    for (const QVariant& value : types.variantList()) {
        // An entry holding another type would give a default-constructed item here, which shows up
        // as a wrong text in the comparison.
        const auto item = value.value<Gui::ComboBoxItemData>();
        items.append(item.label() + ' ' + item.value.toString());
    }
    return items;
}

// Short names keep the columns of the table below narrow enough to read.
constexpr auto HTTP = ProxyViewModel::HTTP;
constexpr auto HTTPS = ProxyViewModel::HTTPS;
constexpr auto SOCKS4 = ProxyViewModel::SOCKS4;
constexpr auto SOCKS5 = ProxyViewModel::SOCKS5;
constexpr auto AutoDetect = ProxyViewModel::AutoDetect;

// clang-format off
const ProxyCase kCases[] = {
    // what                      step             type host       port     login password enabled form  type     port    def    on     form emitted
    {"new",                      Step::Nothing,   0, "",          "",      "",   "",      false,  0,    HTTP,    "",     false, false, 0,  0},
    {"port 8080",                Step::Set,       0, "proxy.lan", "8080",  "",   "",      true,   0,    HTTP,    "8080", true,  true,  2,  3},
    {"leading plus",             Step::Set,       0, "proxy.lan", "+8080", "",   "",      true,   0,    HTTP,    "+8080",true,  true,  2,  3},
    {"lowest port",              Step::Set,       0, "proxy.lan", "1",     "",   "",      true,   0,    HTTP,    "1",    true,  true,  2,  3},
    {"highest port",             Step::Set,       0, "proxy.lan", "65535", "",   "",      true,   0,    HTTP,    "65535",true,  true,  2,  3},
    {"port too high",            Step::Set,       0, "proxy.lan", "65536", "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"port zero",                Step::Set,       0, "proxy.lan", "0",     "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"minus one",                Step::Set,       0, "proxy.lan", "-1",    "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"negative port",            Step::Set,       0, "proxy.lan", "-8080", "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"two signs",                Step::Set,       0, "proxy.lan", "++80",  "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"trailing letter",          Step::Set,       0, "proxy.lan", "8080x", "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"blank before",             Step::Set,       0, "proxy.lan", " 8080", "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"empty port",               Step::Set,       0, "proxy.lan", "",      "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"service name",             Step::Set,       0, "proxy.lan", "http",  "",   "",      true,   0,    HTTP,    "",     false, true,  2,  3},
    {"login and password",       Step::Set,       1, "proxy.lan", "3128",  "me", "pw",    true,   0,    HTTPS,   "3128", true,  true,  0,  3},
    {"login alone",              Step::Set,       1, "proxy.lan", "3128",  "me", "",      true,   0,    HTTPS,   "3128", false, true,  0,  3},
    {"password alone",           Step::Set,       1, "proxy.lan", "3128",  "",   "pw",    true,   0,    HTTPS,   "3128", false, true,  0,  3},
    {"no host",                  Step::Set,       3, "",          "1080",  "",   "",      true,   0,    SOCKS5,  "1080", false, false, 1,  3},
    {"switched off",             Step::Set,       3, "proxy.lan", "1080",  "",   "",      false,  0,    SOCKS5,  "1080", true,  false, 1,  3},
    {"SOCKS4 has no entry",      Step::Set,       2, "proxy.lan", "1080",  "",   "",      true,   0,    SOCKS4,  "1080", true,  true,  -1, 3},
    {"unknown type",             Step::Set,       7, "proxy.lan", "1080",  "",   "",      true,   0,    AutoDetect,"1080",true, true,  -1, 3},
    {"auto-detect",              Step::Set,      -1, "proxy.lan", "1080",  "",   "",      true,   0,    AutoDetect,"1080",true, true,  -1, 3},
    {"setup https",              Step::Setup,     0, "proxy.lan", "3128",  "",   "",      false,  0,    HTTPS,   "3128", true,  true,  0,  3},
    {"setup SOCKS5",             Step::Setup,     0, "proxy.lan", "1080",  "me", "pw",    false,  1,    SOCKS5,  "1080", true,  true,  1,  3},
    {"setup http",               Step::Setup,     0, "proxy.lan", "80",    "",   "",      false,  2,    HTTP,    "80",   true,  true,  2,  3},
    {"setup without selection",  Step::Setup,     0, "proxy.lan", "80",    "",   "",      false,  -1,   HTTP,    "80",   true,  true,  2,  3},
    {"setup login alone",        Step::Setup,     0, "proxy.lan", "3128",  "me", "",      false,  0,    HTTPS,   "3128", false, false, 0,  5},
    {"setup bad port",           Step::Setup,     0, "proxy.lan", "-8080", "",   "",      false,  0,    HTTPS,   "",     false, false, 0,  5},
    {"reset",                    Step::SetThenReset,1,"proxy.lan","3128",  "me", "pw",    true,   0,    HTTP,    "",     false, false, 2,  3},
    {"only enabled differs",     Step::SetThenFlipEnabled,3,"proxy.lan","1080","", "",    true,   0,    SOCKS5,  "1080", true,  true,  1,  0},
};
// clang-format on

}  // namespace

// Each row starts from a fresh view model, so no row depends on the one before. The signal counter
// is connected before the step runs and is set back to zero inside the steps that need a
// preparation.
TEST(ProxyViewModel, PortsDefinitionTheFormAndItsSteps) {
    for (const ProxyCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ProxyViewModel viewModel;
        SetupProxyViewModel* form = viewModel.setupProxyViewModel();
        Gui::ListModelWithIndex* types = form->proxyTypeList();
        // The form indexes in the table rely on this order, hence an assertion that ends the test:
        // with another order the later index checks would mean nothing.
        ASSERT_EQ(offered(*types), QStringList({"https 1", "SOCKS5 3", "http 0"}));

        int emitted = 0;
        // The three signals share one counter, so a row fixes their sum and not which of them
        // fired. A complete setup gives 3, an incomplete one 5.
        for (auto signal : {&ProxyViewModel::proxyChanged, &ProxyViewModel::proxyEnabledChanged,
                            &ProxyViewModel::proxyDefinedChanged})
            QObject::connect(&viewModel, signal, [&emitted] { ++emitted; });
        switch (c.step) {
            case Step::Nothing:
                break;
            case Step::Set:
                viewModel.setProxySettings(proxyOf(c));
                break;
            case Step::Setup:
                // The type comes from the list's selection, so it has to be chosen before setup()
                // reads the form.
                types->setIndex(c.formIndex);
                form->setHost(c.host);
                form->setPort(c.port);
                form->setLogin(c.login);
                form->setPassword(c.password);
                // Takes the form over as the proxy and brings the form in line with the result:
                // after port "-8080" both read an empty port.
                viewModel.setup();
                break;
            case Step::SetThenReset:
                viewModel.setProxySettings(proxyOf(c));
                // Drops the signals of the preparing call, so that the 3 expected here belong to
                // the reset alone.
                emitted = 0;
                viewModel.resetProxyValues();
                break;
            case Step::SetThenFlipEnabled: {
                viewModel.setProxySettings(proxyOf(c));
                HttpProxySettings flipped = proxyOf(c);
                // The row sets true first, then false with equal values. The expected result is
                // still enabled with no signal, so a difference in this flag alone does not count
                // as new settings.
                flipped.enabled = !c.enabled;
                emitted = 0;
                viewModel.setProxySettings(flipped);
                break;
            }
        }

        EXPECT_EQ(viewModel.proxyType(), c.proxyType);
        EXPECT_EQ(viewModel.port(), c.readPort);
        EXPECT_EQ(viewModel.proxyDefined(), c.proxyDefined);
        EXPECT_EQ(viewModel.enabled(), c.readEnabled);
        // Checked after direct settings too, because the selection follows the proxy in force and
        // not just the user's choice.
        EXPECT_EQ(types->index(), c.readFormIndex);
        EXPECT_EQ(emitted, c.emitted);
        // Host, login and password read back as given even when the proxy is incomplete: "login
        // alone" still returns "me". After a reset the row's inputs are no longer the expected
        // values.
        if (c.step != Step::SetThenReset) {
            EXPECT_EQ(viewModel.host(), c.host);
            EXPECT_EQ(viewModel.login(), c.login);
            EXPECT_EQ(viewModel.password(), c.password);
        }
        // The form shows the proxy in force; a new view model's form is
        // empty until the first resetSetup().
        const bool synchronised = c.step != Step::Nothing;
        EXPECT_EQ(form->host(), synchronised ? viewModel.host() : QString());
        EXPECT_EQ(form->port(), synchronised ? viewModel.port() : QString());
        EXPECT_EQ(form->login(), synchronised ? viewModel.login() : QString());
        EXPECT_EQ(form->password(), synchronised ? viewModel.password() : QString());
    }
}

// Runs the same sequence over the four text fields through member pointers, on a form that belongs
// to no proxy view model.
TEST(ProxyViewModel, FormSettersAnnounceOnlyAChangeAndKeepTheTextAsGiven) {
    const struct {
        const char* name;
        void (SetupProxyViewModel::*set)(const QString&);
        QString (SetupProxyViewModel::*get)() const;
        void (SetupProxyViewModel::*changed)();
    } fields[] = {
        {"host", &SetupProxyViewModel::setHost, &SetupProxyViewModel::host,
         &SetupProxyViewModel::hostChanged},
        {"port", &SetupProxyViewModel::setPort, &SetupProxyViewModel::port,
         &SetupProxyViewModel::portChanged},
        {"login", &SetupProxyViewModel::setLogin, &SetupProxyViewModel::login,
         &SetupProxyViewModel::loginChanged},
        {"password", &SetupProxyViewModel::setPassword, &SetupProxyViewModel::password,
         &SetupProxyViewModel::passwordChanged},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        SetupProxyViewModel form;
        int emitted = 0;
        QObject::connect(&form, field.changed, [&emitted] { ++emitted; });
        // Starting from an empty field, " x " is the first change, its repeat is none, "-1" is the
        // second and the empty text the third. The port field takes "-1" like the others, as the
        // range is not checked at this stage.
        for (const char* text : {" x ", " x ", "-1", ""}) (form.*field.set)(text);
        EXPECT_EQ(emitted, 3);
        (form.*field.set)(" x ");
        // The loop left the field empty, so the text was set once more; its blanks must survive
        // untrimmed.
        EXPECT_EQ((form.*field.get)(), " x ");
    }
}

// Types 0, 1 and 2 are expected as Qt's HttpProxy and 3 as Socks5Proxy. A proxy that is switched
// off or not defined must give NoProxy, not leave the former one in place.
TEST(ProxyViewModel, TheApplicationProxyFollowsTheTypeAndIsNoneWhenOffOrIncomplete) {
    const struct {
        const char* what;
        int type;
        const char* port;
        const char* login;
        const char* password;
        bool enabled;
        QNetworkProxy::ProxyType expected;
        // The port as a number: the text "+3128" becomes 3128. The zeros in the NoProxy rows are
        // never compared.
        quint16 expectedPort;
    } cases[] = {
        {"http", 0, "3128", "me", "pw", true, QNetworkProxy::HttpProxy, 3128},
        {"https", 1, "+3128", "", "", true, QNetworkProxy::HttpProxy, 3128},
        {"SOCKS4", 2, "1080", "", "", true, QNetworkProxy::HttpProxy, 1080},
        {"SOCKS5", 3, "1080", "me", "pw", true, QNetworkProxy::Socks5Proxy, 1080},
        {"switched off", 3, "1080", "", "", false, QNetworkProxy::NoProxy, 0},
        {"bad port", 3, "0", "", "", true, QNetworkProxy::NoProxy, 0},
        {"login alone", 3, "1080", "me", "", true, QNetworkProxy::NoProxy, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpProxySettings settings;
        settings.type = static_cast<corvane::http::ProxyType>(c.type);
        settings.address = "proxy.lan";
        settings.port = c.port;
        settings.user = c.login;
        settings.password = c.password;
        settings.enabled = c.enabled;
        auto viewModel = QSharedPointer<ProxyViewModel>::create();
        viewModel->setProxySettings(settings);
        // Puts a different proxy in place first, so that a call that did nothing would fail the
        // row instead of passing on what an earlier row left.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "other", 1));

        AppUtils::Qml::applyApplicationProxy(viewModel);
        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        EXPECT_EQ(proxy.type(), c.expected);
        // Host, port and credentials have a meaning only when a proxy is expected.
        if (c.expected != QNetworkProxy::NoProxy) {
            EXPECT_EQ(proxy.hostName(), "proxy.lan");
            EXPECT_EQ(proxy.port(), c.expectedPort);
            EXPECT_EQ(proxy.user(), c.login);
            EXPECT_EQ(proxy.password(), c.password);
        }
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "other", 1));
    // A null view model is accepted and counts as having no proxy. Being last, it also leaves the
    // process without the "other" proxy for tests that run afterwards.
    AppUtils::Qml::applyApplicationProxy(QSharedPointer<ProxyViewModel>());
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}
