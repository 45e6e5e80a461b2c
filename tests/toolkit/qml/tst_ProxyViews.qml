import QtQuick 2.15
import QtTest 1.2
import corvane.view.ambrel 1.0 as AmbrelView

Item {
    id: root
    width: 520
    height: 520

    Component {
        id: pageComponent
        AmbrelView.ProxySettings { width: 480; height: 480 }
    }

    TestCase {
        name: "ProxyViews"
        when: windowShown

        property var page: null
        property var proxy: null
        property var form: null

        function init() {
            var host = fixtures.proxyHost()
            page = createTemporaryObject(pageComponent, root, { viewModel: host })
            proxy = host.proxy
            form = findChild(page, "setupProxy")
            waitForRendering(page)
        }

        function field(name) { return findChild(form, name + "Field") }

        function type(name, text) {
            var target = field(name)
            target.forceActiveFocus()
            target.selectAll()
            keyClick(Qt.Key_Delete)
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // Turns the switch and waits until the form has its new height.
        function clickSwitch() {
            mouseClick(findChild(page, "proxySwitch"))
            tryCompare(form, "height", form.opened ? form.openedHeight : 40)
        }

        function test_incompleteProxySwitchOpensTheFormAndCancelCloses() {
            verify(!proxy.proxyDefined)
            verify(!form.opened)
            compare(form.height, 40)
            clickSwitch()
            verify(form.opened)
            verify(!proxy.enabled)
            verify(form.openedHeight > 40 + 5 * 40)
            mouseClick(findChild(form, "cancelButton"))
            verify(!form.opened)
            verify(!findChild(page, "proxySwitch").checked)
            tryCompare(proxy, "resetSetupCalls", 1)
            compare(proxy.setupCalls, 0)
        }

        function test_switchTurningTwiceClosesTheFormAgain() {
            clickSwitch()
            verify(form.opened)
            clickSwitch()
            verify(!form.opened)
            verify(!findChild(page, "proxySwitch").checked)
            verify(!proxy.enabled)
        }

        function test_savingAnEmptyFormResetsAndStaysOpen() {
            clickSwitch()
            var save = findChild(form, "saveButton")
            verify(save.enabled)
            mouseClick(save)
            compare(proxy.resetCalls, 1)
            compare(proxy.setupCalls, 0)
            verify(form.opened)
        }

        function test_saveFollowsHostPortAndCredentials_data() {
            return [
                { tag: "host and port", host: "proxy.lan", port: "8080", login: "", password: "", action: "save" },
                { tag: "with both credentials", host: "proxy.lan", port: "3128", login: "ann", password: "pw", action: "save" },
                { tag: "login without password", host: "proxy.lan", port: "3128", login: "ann", password: "", action: "none" },
                { tag: "password without login", host: "proxy.lan", port: "3128", login: "", password: "pw", action: "none" },
                { tag: "no port", host: "proxy.lan", port: "", login: "", password: "", action: "none" },
                { tag: "no host", host: "", port: "8080", login: "", password: "", action: "none" },
                { tag: "port zero", host: "proxy.lan", port: "0", login: "", password: "", action: "none" },
                { tag: "blanks only", host: "  ", port: "", login: " ", password: "", action: "reset" },
            ]
        }

        function test_saveFollowsHostPortAndCredentials(data) {
            clickSwitch()
            type("host", data.host)
            type("port", data.port)
            type("login", data.login)
            type("password", data.password)
            var save = findChild(form, "saveButton")
            compare(save.enabled, data.action !== "none")
            form.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(proxy.setupCalls, data.action === "save" ? 1 : 0)
            compare(proxy.resetCalls, data.action === "reset" ? 1 : 0)
            compare(form.opened, data.action !== "save")
            if (data.action !== "save")
                return
            compare([proxy.host, proxy.port, proxy.login, proxy.password],
                    [data.host, data.port, data.login, data.password])
            verify(proxy.enabled)
            verify(findChild(page, "proxySwitch").checked)
            mouseMove(root, root.width - 1, root.height - 1)
            var server = findChild(page, "proxyServer")
            verify(server.visible)
            compare(server.text, data.host + ":" + data.port)
        }

        function test_fieldsStoreTrimmedTextAndFollowTheViewModel() {
            clickSwitch()
            type("host", " proxy.lan ")
            var setup = proxy.setupProxyViewModel
            compare(setup.host, "proxy.lan")
            setup.login = "ann"
            compare(field("login").text, "ann")
            keyClick(Qt.Key_Escape)
            verify(!form.opened)
            tryCompare(field("host"), "text", "")
            compare(field("login").text, "")
        }

        function test_portFieldTakesOneTo99999_data() {
            return [
                { tag: "plain", typed: "8080", shown: "8080", acceptable: true },
                { tag: "five digits at most", typed: "123456", shown: "12345", acceptable: true },
                { tag: "largest", typed: "99999", shown: "99999", acceptable: true },
                { tag: "letters dropped", typed: "8a0", shown: "80", acceptable: true },
                { tag: "no sign", typed: "-7", shown: "7", acceptable: true },
                { tag: "zero", typed: "0", shown: "0", acceptable: false },
            ]
        }

        function test_portFieldTakesOneTo99999(data) {
            clickSwitch()
            type("port", data.typed)
            compare(field("port").text, data.shown)
            compare(field("port").acceptableInput, data.acceptable)
        }

        function test_proxyTypeFollowsTheList() {
            clickSwitch()
            var box = findChild(form, "proxyTypeBox")
            var list = proxy.setupProxyViewModel.proxyTypeList
            compare(box.currentIndex, 0)
            compare(box.currentText, "https")
            list.index = 1
            compare(box.currentText, "SOCKS5")
            box.currentIndex = 2
            box.activated(2)
            compare(list.index, 2)
        }

        function test_completeProxySwitchAndEdit() {
            proxy.define("proxy.lan", "3128", false)
            verify(proxy.proxyDefined)
            var server = findChild(page, "proxyServer")
            verify(server.visible)
            compare(server.text, "proxy.lan:3128")
            clickSwitch()
            verify(proxy.enabled)
            verify(!form.opened)
            var header = findChild(page, "proxyHeader")
            mouseMove(header, 40, 20)
            var edit = findChild(page, "editButton")
            tryCompare(edit, "shown", true)
            verify(!server.visible)
            waitForRendering(page)
            mouseClick(edit)
            verify(form.opened)
            tryCompare(form, "height", form.openedHeight)
            verify(!edit.shown)
            compare(field("host").text, "proxy.lan")
            var folder = fixtures.screenshotFolder()
            if (folder !== "") {
                waitForRendering(page)
                grabImage(root).save(folder + "/proxy-form.png")
            }
            mouseClick(findChild(form, "cancelButton"))
            clickSwitch()
            verify(!proxy.enabled)
            verify(!form.opened)
        }
    }
}
