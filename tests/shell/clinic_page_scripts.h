#pragma once
// Page scripts that tests of the real program share: what the clinic
// application shows once mounted, its first start through the page's own
// form, and a user's sign-in through the user picker.

#include <string>

#include <nlohmann/json.hpp>

namespace qel::testing {

// What the application shows once mounted in #root: the first-start form,
// the user picker, the frame, or the failure banner.
inline constexpr const char* kMountedScreen = R"JS(
    const seen = () => {
        const host = document.querySelector('#root > .qel-host');
        if (!host) return null;
        if (host.querySelector('#clinicName')) return {screen: 'firstStart'};
        if (host.querySelector('.usr-btn')) return {screen: 'picker'};
        if (host.querySelector('.app')) return {screen: 'frame'};
        const banner = host.querySelector('.alert-banner');
        if (banner) return {screen: 'failed', failure: banner.textContent};
        return null;
    };
    const until = Date.now() + 60000;
    while (!seen() && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
    return seen() || {screen: 'none'};
)JS";

// The first start through the application's own form; resolves once the
// frame is shown to the signed-in owner.
inline std::string first_start(const std::string& clinic, const std::string& owner, const std::string& pin) {
    const nlohmann::json values = {{"clinicName", clinic}, {"ownerName", owner}, {"pin", pin}, {"pinAgain", pin}};
    return "const values = " + values.dump() + ";\n" + R"JS(
    const form = document.getElementById('clinicName').form;
    for (const [name, value] of Object.entries(values)) form.elements[name].value = value;
    form.requestSubmit();
    const until = Date.now() + 60000;
    while (!document.querySelector('#root .app') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
    const errors = [...document.querySelectorAll('.field-err, .alert-banner')].map((e) => e.textContent);
    return {frame: !!document.querySelector('#root .app'), user: QelApp.user(), errors};
)JS";
}

// A sign-in through the user picker: the user named `name` (the first one
// when empty) with `pin`; resolves once the frame is shown.
inline std::string sign_in(const std::string& name, const std::string& pin) {
    return "const name = " + nlohmann::json(name).dump() + ", pin = " + nlohmann::json(pin).dump() + ";\n" + R"JS(
    const buttons = [...document.querySelectorAll('#root .usr-btn')];
    const button = name ? buttons.find((b) => b.textContent.includes(name)) : buttons[0];
    if (!button) return {frame: false, users: buttons.map((b) => b.textContent.trim())};
    button.click();
    await new Promise((r) => setTimeout(r, 0));
    const input = document.getElementById('pinEntry');
    input.value = pin;
    input.form.requestSubmit();
    const until = Date.now() + 60000;
    while (!document.querySelector('#root .app') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
    return {frame: !!document.querySelector('#root .app'), user: QelApp.user()};
)JS";
}

}  // namespace qel::testing
