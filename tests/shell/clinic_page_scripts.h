#pragma once
// Page scripts that tests of the real program share: what the clinic
// application shows once mounted, its first start through the page's own
// form, a user's sign-in through the user picker, and a sale rung up on the
// sale screen.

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

// A sale rung up on the sale screen, as the front desk does it: the
// customer picked, two goods and a service into the cart, 100 baht of the
// total paid in cash and the rest left on the owner's account. Resolves as
// soon as the payment completed (the receipt with the change is on screen),
// with the bill's id. `receipt_printer` is the receipt printer of the
// settings (the drawer opens on it too).
inline std::string sale_script(const std::string& receipt_printer) {
    return "const RECEIPT_PRINTER = " + nlohmann::json(receipt_printer).dump() + ";\n" + R"JS(
    const S = QelApp.store();
    const wait = async (test, what) => {
        const until = Date.now() + 60000;
        while (Date.now() < until) {
            const found = await test();
            if (found) return found;
            await new Promise((r) => setTimeout(r, 20));
        }
        throw new Error('no ' + what);
    };
    await wait(async () => (await S.count('products')) > 0, 'catalogue');
    const owner = {id: 'sale-owner', name: 'ลูกค้าขายจริง', phones: ['0811112222'], address: '', lineId: '', creditSatang: 0, note: ''};
    const pet = {ownerId: owner.id, name: 'ส้มจี๊ด', species: 'cat', breed: '', sex: 'female', birthDate: '', ageMode: 'birth', colour: '',
                 microchip: '', hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false};
    await S.commit([{op: 'put', kind: 'owners', record: owner}, {op: 'put', kind: 'pets', record: pet},
                    {op: 'put', kind: 'meta', record: {id: 'printers', value: {receipt: RECEIPT_PRINTER}}}]);
    location.hash = '#/pos';
    await wait(() => document.querySelector('.pos .drugcard'), 'sale screen');
    const picker = document.getElementById('posCustomer');
    picker.value = 'ส้มจี๊ด';
    picker.dispatchEvent(new Event('input', {bubbles: true}));
    const option = await wait(() => document.querySelector('.cust-opt'), 'customer');
    option.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));
    await wait(() => document.querySelector('.pos-pet.on'), 'pet row');
    for (const id of ['seed-M001', 'seed-M001', 'seed-M003', 'seed-S001']) {
        document.querySelector(`.drugcard[data-product="${id}"]`).click();
        await new Promise((r) => setTimeout(r, 0));
    }
    (await wait(() => document.getElementById('posPay'), 'pay button')).click();
    const amount = await wait(() => document.getElementById('payAmount'), 'payment form');
    amount.value = '100';
    amount.dispatchEvent(new Event('input', {bubbles: true}));
    await wait(() => document.getElementById('payLeft'), 'balance line');
    document.getElementById('payConfirm').click();
    await wait(() => document.getElementById('saleChange'), 'receipt after payment');
    const [bill] = await S.query('bills', null, null, {limit: 10});
    return {bill: bill.id, total: bill.totalSatang, due: bill.dueSatang};
)JS";
}

}  // namespace qel::testing
