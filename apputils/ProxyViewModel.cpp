/*
 * Moves proxy values between an edit form, one stored proxy and Qt's network layer. Edits stay in
 * the form until setup() packs them into a settings value for setProxySettings, which stores them,
 * sends the signals and refills the form from what was stored. Some getters filter the stored
 * values, so an unusable port reads as empty and the proxy then counts as incomplete.
 * applyApplicationProxy is a separate step for the caller to take after a change.
 */
#include "apputils/ProxyViewModel.h"

#include "gui/ListModelWithIndex.h"

#include <QNetworkProxy>
#include <QVariantList>

#include <vector>

namespace AppUtils {
namespace Qml {

namespace {

using corvane::http::HttpProxySettings;

// The type list's values by position.
const std::vector<int> kListedTypes = {ProxyViewModel::HTTPS, ProxyViewModel::SOCKS5,
                                       ProxyViewModel::HTTP};

// The items must keep the order of kListedTypes, because resetSetup uses a position in that vector
// as the index in this list.
QVariantList proxyTypeItems() {
    return {QVariant::fromValue(Gui::ComboBoxItemData(QStringLiteral("https"), kListedTypes[0])),
            QVariant::fromValue(Gui::ComboBoxItemData(QStringLiteral("SOCKS5"), kListedTypes[1])),
            QVariant::fromValue(Gui::ComboBoxItemData(QStringLiteral("http"), kListedTypes[2]))};
}

// Digits with an optional leading plus, from 1 to 65535.
bool isPortNumber(const std::string& text) {
    std::size_t position = !text.empty() && text[0] == '+' ? 1 : 0;
    // Catches both an empty text and a lone plus sign.
    if (position == text.size()) return false;
    unsigned long value = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so a long text is refused before the value can overflow:
        // "65536" reaches 6553, then 65536, and fails. Leading zeros pass, so "0080" counts as 80.
        if (value > 65535) return false;
    }
    return value >= 1;
}

// The HTTP stack's default proxy.
HttpProxySettings defaultProxy() {
    return HttpProxySettings();
}

// The enabled flag is left out on purpose of the comparison: setProxySettings then treats a proxy
// that differs only in the flag as unchanged, and switching is left to setEnabled.
bool sameValues(const HttpProxySettings& a, const HttpProxySettings& b) {
    return a.type == b.type && a.address == b.address && a.port == b.port && a.user == b.user &&
           a.password == b.password;
}

}  // namespace

SetupProxyViewModel::SetupProxyViewModel(QObject* parent)
    : QObject(parent), proxyTypeList_(new Gui::ListModelWithIndex(proxyTypeItems())) {
    proxyTypeList_->setIndex(0);
}

SetupProxyViewModel::~SetupProxyViewModel() = default;

void SetupProxyViewModel::setHost(const QString& host) {
    // An equal text sends no signal, which keeps a two-way binding in QML from looping.
    if (host_ == host) return;
    host_ = host;
    emit hostChanged();
}

void SetupProxyViewModel::setPort(const QString& port) {
    if (port_ == port) return;
    port_ = port;
    emit portChanged();
}

void SetupProxyViewModel::setLogin(const QString& login) {
    if (login_ == login) return;
    login_ = login;
    emit loginChanged();
}

void SetupProxyViewModel::setPassword(const QString& password) {
    if (password_ == password) return;
    password_ = password;
    emit passwordChanged();
}

ProxyViewModel::ProxyViewModel(QObject* parent)
    : QObject(parent), proxy_(defaultProxy()), setupProxyViewModel_(new SetupProxyViewModel) {
    proxy_.enabled = false;
}

ProxyViewModel::~ProxyViewModel() = default;

bool ProxyViewModel::proxyDefined() const {
    // The port is read through port(), so a stored "70000" counts as missing. The last test
    // compares two emptiness flags: a login without a password gives false == true, and the proxy
    // is incomplete.
    return !host().isEmpty() && !port().isEmpty() && login().isEmpty() == password().isEmpty();
}

bool ProxyViewModel::enabled() const {
    return proxy_.enabled && !proxy_.address.empty();
}

void ProxyViewModel::setEnabled(bool enabled) {
    if (enabled == this->enabled()) return;
    proxy_.enabled = enabled;
    emit proxyEnabledChanged();
    emit proxyChanged();
}

ProxyViewModel::ProxyType ProxyViewModel::proxyType() const {
    const int type = static_cast<int>(proxy_.type);
    return type >= HTTP && type <= SOCKS5 ? static_cast<ProxyType>(type) : AutoDetect;
}

QString ProxyViewModel::host() const {
    return QString::fromStdString(proxy_.address);
}

QString ProxyViewModel::port() const {
    return isPortNumber(proxy_.port) ? QString::fromStdString(proxy_.port) : QString();
}

QString ProxyViewModel::login() const {
    return QString::fromStdString(proxy_.user);
}

QString ProxyViewModel::password() const {
    return QString::fromStdString(proxy_.password);
}

HttpProxySettings ProxyViewModel::proxySettings() const {
    HttpProxySettings proxy = proxy_;
    proxy.enabled = enabled();
    return proxy;
}

void ProxyViewModel::setProxySettings(const HttpProxySettings& proxy) {
    if (sameValues(proxy, proxy_)) return;
    // Stored before the signals go out, so that a handler reading the properties gets the new
    // values.
    proxy_ = proxy;
    emit proxyChanged();
    emit proxyEnabledChanged();
    emit proxyDefinedChanged();
    resetSetup();
}

void ProxyViewModel::setup() {
    const QVariant value = setupProxyViewModel_->proxyTypeList()->value();
    const Gui::ComboBoxItemData item = value.value<Gui::ComboBoxItemData>();
    bool converted = false;
    const int number = item.value.toInt(&converted);
    ProxyType type = HTTP;
    // A value that is not a number, or is a number not tested for here, leaves the type at HTTP.
    if (converted && (number == HTTPS || number == SOCKS4 || number == SOCKS5))
        type = static_cast<ProxyType>(number);

    HttpProxySettings proxy;
    proxy.type = static_cast<corvane::http::ProxyType>(type);
    proxy.address = setupProxyViewModel_->host().toStdString();
    proxy.port = setupProxyViewModel_->port().toStdString();
    proxy.user = setupProxyViewModel_->login().toStdString();
    proxy.password = setupProxyViewModel_->password().toStdString();
    proxy.enabled = true;
    setProxySettings(proxy);
    // Needed after setProxySettings in two cases: it switches off a proxy just stored as enabled
    // but incomplete, and it switches on a complete one whose values were already stored, where
    // setProxySettings returned early.
    setEnabled(proxyDefined());
}

void ProxyViewModel::resetSetup() {
    // SOCKS5 gives index 1; a type the list does not offer, such as SOCKS4, keeps -1.
    int index = -1;
    for (std::size_t i = 0; i < kListedTypes.size(); ++i)
        if (kListedTypes[i] == proxyType()) index = static_cast<int>(i);
    setupProxyViewModel_->proxyTypeList()->setIndex(index);
    setupProxyViewModel_->setHost(host());
    // This is the filtered port, so a text that is no valid port is cleared from the form.
    setupProxyViewModel_->setPort(port());
    setupProxyViewModel_->setLogin(login());
    setupProxyViewModel_->setPassword(password());
}

void ProxyViewModel::resetProxyValues() {
    setProxySettings(defaultProxy());
}

void applyApplicationProxy(const QSharedPointer<ProxyViewModel>& viewModel) {
    // Starting from NoProxy means that a call with a disabled or incomplete proxy also replaces
    // one set earlier.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (viewModel && viewModel->enabled() && viewModel->proxyDefined()) {
        proxy = QNetworkProxy(viewModel->proxyType() == ProxyViewModel::SOCKS5
                                  ? QNetworkProxy::Socks5Proxy
                                  : QNetworkProxy::HttpProxy,
                              viewModel->host(), viewModel->port().toUShort(), viewModel->login(),
                              viewModel->password());
    }
    QNetworkProxy::setApplicationProxy(proxy);
}

}  // namespace Qml
}  // namespace AppUtils
