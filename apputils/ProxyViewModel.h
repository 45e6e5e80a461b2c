// The network proxy as the user interface shows and edits it.
//
// ProxyViewModel holds the proxy in force as the HTTP stack's proxy value and
// says whether it is complete; the SetupProxyViewModel it owns holds the
// values being edited in the set-up form. setup() copies the form into the
// proxy (switched on only when complete), resetSetup() copies the proxy back
// into the form, resetProxyValues() returns the proxy to the HTTP stack's
// defaults. applyApplicationProxy makes the proxy Qt's application proxy.
// Nothing is stored in the settings.
//
// GUI thread only.
#pragma once

#include <corvane/http/connection_settings.h>

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Gui {
class ListModelWithIndex;
}

namespace AppUtils {
namespace Qml {

class SetupProxyViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Gui::ListModelWithIndex* proxyTypeList READ proxyTypeList CONSTANT)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)

public:
    // The type list offers "https", "SOCKS5" and "http", the first selected;
    // the texts start empty.
    explicit SetupProxyViewModel(QObject* parent = nullptr);
    ~SetupProxyViewModel() override;

    Gui::ListModelWithIndex* proxyTypeList() const { return proxyTypeList_.get(); }

    // The setters store and announce a different text as given, without
    // trimming or checking it.
    QString host() const { return host_; }
    void setHost(const QString& host);
    QString port() const { return port_; }
    void setPort(const QString& port);
    QString login() const { return login_; }
    void setLogin(const QString& login);
    QString password() const { return password_; }
    void setPassword(const QString& password);

signals:
    void hostChanged();
    void portChanged();
    void loginChanged();
    void passwordChanged();

private:
    std::unique_ptr<Gui::ListModelWithIndex> proxyTypeList_;
    QString host_;
    QString port_;
    QString login_;
    QString password_;
};

class ProxyViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        AppUtils::Qml::SetupProxyViewModel* setupProxyViewModel READ setupProxyViewModel CONSTANT)
    Q_PROPERTY(bool proxyDefined READ proxyDefined NOTIFY proxyDefinedChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY proxyEnabledChanged)
    Q_PROPERTY(ProxyType proxyType READ proxyType NOTIFY proxyChanged)
    Q_PROPERTY(QString host READ host NOTIFY proxyChanged)
    Q_PROPERTY(QString port READ port NOTIFY proxyChanged)
    Q_PROPERTY(QString login READ login NOTIFY proxyChanged)
    Q_PROPERTY(QString password READ password NOTIFY proxyChanged)

public:
    enum ProxyType { AutoDetect = -1, HTTP = 0, HTTPS = 1, SOCKS4 = 2, SOCKS5 = 3 };
    Q_ENUM(ProxyType)

    // The HTTP stack's default proxy switched off; the form stays empty
    // until the first resetSetup().
    explicit ProxyViewModel(QObject* parent = nullptr);
    ~ProxyViewModel() override;

    SetupProxyViewModel* setupProxyViewModel() const { return setupProxyViewModel_.get(); }

    // Host and port set, and login and password both set or both empty.
    bool proxyDefined() const;
    // The stored flag, and only with a host.
    bool enabled() const;
    void setEnabled(bool enabled);
    // Stored numbers 0..3 as themselves, any other as AutoDetect.
    ProxyType proxyType() const;
    QString host() const;
    // The stored port when it is a number from 1 to 65535 (digits with an
    // optional leading plus), otherwise empty.
    QString port() const;
    QString login() const;
    QString password() const;
    // The proxy in force as the HTTP stack takes it: switched off unless
    // `enabled` reads true.
    corvane::http::HttpProxySettings proxySettings() const;

    // Takes `proxy` unless only its enabled flag differs from the stored
    // one, then announces the change and refills the form.
    void setProxySettings(const corvane::http::HttpProxySettings& proxy);

    // The form into the proxy, switched on when complete.
    Q_INVOKABLE void setup();
    // The proxy into the form.
    Q_INVOKABLE void resetSetup();
    // The HTTP stack's default proxy.
    Q_INVOKABLE void resetProxyValues();

signals:
    void proxyDefinedChanged();
    void proxyEnabledChanged();
    void proxyChanged();

private:
    corvane::http::HttpProxySettings proxy_;
    std::unique_ptr<SetupProxyViewModel> setupProxyViewModel_;
};

// Sets Qt's application proxy from `viewModel`: a SOCKS5 proxy for SOCKS5,
// an HTTP proxy for the other types; no proxy without a view model or when
// its proxy is switched off or incomplete.
void applyApplicationProxy(const QSharedPointer<ProxyViewModel>& viewModel);

}  // namespace Qml
}  // namespace AppUtils
