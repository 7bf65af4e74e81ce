// The benchmark's ward and tomorrow's appointments, put into the generated
// clinic through the page's own store for the in-patient and reminder
// figures, and taken out again afterwards (the clinic kept for later runs
// stays as the generator made it, but for the doses recorded: a dose's
// record is never deleted, so each run's ward has ids of its own and the
// doses of earlier runs stay behind, naming stays that are gone, about 2,000
// small records a run). Loaded into the page as the global QelBenchCare,
// after the clinic's generator (its pets are admitted).
//
// The ward: 40 patients, each in a cage of its own, admitted one to four
// days ago, each with 8 treatment orders of the shapes a ward uses (times of
// day, every N hours), and the doses of the last 36 hours recorded as given,
// every tenth left open (late tasks) and every seventeenth skipped.
(() => {
  const PATIENTS = 40;
  const ORDERS_EACH = 8;
  const APPOINTMENTS_TOMORROW = 40;
  const MINUTE = 60000;
  const HOUR = 60 * MINUTE;
  const RECORDED_BACK_MS = 36 * HOUR;

  const ORDER_SHAPES = [
    { what: 'Amoxicillin', dose: '250 mg', route: 'PO', times: ['08:00', '20:00'] },
    { what: 'Meloxicam', dose: '0.5 ml', route: 'SC', times: ['09:00'] },
    { what: 'Lactated Ringer', dose: '40 ml/h', route: 'IV', everyHours: 4 },
    { what: 'Metronidazole', dose: '100 mg', route: 'IV', everyHours: 12 },
    { what: 'Maropitant', dose: '1 ml', route: 'SC', times: ['08:00', '14:00', '20:00'] },
    { what: 'วัดไข้ ชั่งน้ำหนัก', dose: '', route: 'other', everyHours: 6 },
    { what: 'Famotidine', dose: '5 mg', route: 'IV', everyHours: 8 },
    { what: 'พาเดินปัสสาวะ', dose: '', route: 'other', everyHours: 2 },
  ];

  // The records of one run are named after the run; a run's tear-down finds
  // those of every run by the prefix of their kind.
  const RUN = Date.now().toString(36);
  const prefix = (kind) => `bench-${kind}-`;
  const id = (kind, n) => `${prefix(kind)}${RUN}-${String(n).padStart(4, '0')}`;
  const FIXTURE_KINDS = [['orders', 'order'], ['admissions', 'adm'], ['cages', 'cage'], ['appointments', 'appt']];
  const nextDay = (date) => new Date(Date.parse(`${date}T00:00:00Z`) + 24 * HOUR).toISOString().slice(0, 10);

  // The instants at which an order plans doses in [from, to): enough of the
  // round's rule to record the doses already done (the screens work them out
  // from the orders themselves).
  function dosesOf(order, from, to) {
    const out = [];
    if (order.everyHours) {
      for (let due = order.start; due < to; due += order.everyHours * HOUR) if (due >= from) out.push(due);
      return out;
    }
    const bangkok = 7 * HOUR; // the clinic's zone keeps no daylight saving
    const firstDay = Math.floor((from + bangkok) / (24 * HOUR)) * 24 * HOUR - bangkok;
    for (let day = firstDay; day < to; day += 24 * HOUR) {
      for (const time of order.times) {
        const [h, m] = time.split(':').map(Number);
        const due = day + h * HOUR + m * MINUTE;
        if (due >= from && due < to && due >= order.start) out.push(due);
      }
    }
    return out;
  }

  async function commitInParts(changes) {
    for (let i = 0; i < changes.length; i += 1000) await QelApp.store().commit(changes.slice(i, i + 1000));
  }

  // Puts the ward and the appointments in, as of `now`.
  async function setUp(now = Date.now()) {
    await tearDown();
    const user = QelApp.user();
    const changes = [];
    const orders = [];
    for (let p = 0; p < PATIENTS; p++) {
      const petId = QelBenchClinic.petId(Math.floor((QelBenchClinic.SIZES.pets * (p + 0.5)) / PATIENTS));
      const pet = await QelApp.store().get('pets', petId);
      const admittedAt = now - (1 + (p % 4)) * 24 * HOUR - (p % 7) * HOUR;
      changes.push({ op: 'put', kind: 'cages', record: { id: id('cage', p), name: `B-${String(p + 1).padStart(2, '0')}`, order: 1000 + p, active: true } });
      changes.push({ op: 'put', kind: 'admissions', record: {
        id: id('adm', p), petId, ownerId: pet?.ownerId ?? '', cageId: id('cage', p), status: 'in', admittedAt,
        reason: 'ซึม ไม่กินอาหาร', diagnosis: 'ลำไส้อักเสบ', vetId: user.id, vetName: user.name, expectedDays: 5, dischargedAt: 0,
      } });
      for (let o = 0; o < ORDERS_EACH; o++) {
        const shape = ORDER_SHAPES[o];
        const order = {
          id: id('order', p * ORDERS_EACH + o), admissionId: id('adm', p), what: shape.what, dose: shape.dose, route: shape.route,
          times: shape.times ?? null, everyHours: shape.everyHours ?? null, start: admittedAt, end: null, days: 0, note: '', byName: user.name,
        };
        orders.push(order);
        changes.push({ op: 'put', kind: 'orders', record: order });
      }
    }
    let n = 0;
    for (const order of orders) {
      for (const due of dosesOf(order, now - RECORDED_BACK_MS, now - 20 * MINUTE)) {
        n++;
        if (n % 10 === 0) continue;
        const skip = n % 17 === 0;
        changes.push({ op: 'put', kind: 'administrations', record: {
          id: `${order.admissionId}|${order.id}|${due}`, admissionId: order.admissionId, orderId: order.id, key: String(due), due,
          skip, note: skip ? 'อาเจียน' : '', at: due + 5 * MINUTE, byName: user.name,
        } });
      }
    }
    const tomorrow = nextDay(QelApp.today());
    for (let a = 0; a < APPOINTMENTS_TOMORROW; a++) {
      const petId = QelBenchClinic.petId(Math.floor((QelBenchClinic.SIZES.pets * (a + 0.25)) / APPOINTMENTS_TOMORROW));
      const pet = await QelApp.store().get('pets', petId);
      const time = `${String(9 + Math.floor(a / 4)).padStart(2, '0')}:${['00', '15', '30', '45'][a % 4]}`;
      changes.push({ op: 'put', kind: 'appointments', record: {
        id: id('appt', a), petId, ownerId: pet?.ownerId ?? '', date: tomorrow, time, reason: 'ฉีดวัคซีนประจำปี', status: 'booked',
      } });
    }
    await commitInParts(changes);
    return { patients: PATIENTS, orders: orders.length, administrations: changes.filter((c) => c.kind === 'administrations').length,
      appointments: APPOINTMENTS_TOMORROW };
  }

  // Takes out whatever setUp put in (also after a run that stopped half-way),
  // the doses recorded excepted.
  async function tearDown() {
    const store = QelApp.store();
    const changes = [];
    for (const [kind, short] of FIXTURE_KINDS) {
      const ids = await store.query(kind, null, { prefix: prefix(short) }, { limit: 100000, idsOnly: true });
      for (const recordId of ids) changes.push({ op: 'delete', kind, id: recordId });
    }
    if (changes.length) await commitInParts(changes);
    return changes.length;
  }

  // The stays of this run (the doses of earlier runs name stays that are gone).
  const admissionIds = () => Array.from({ length: PATIENTS }, (_, n) => id('adm', n));

  globalThis.QelBenchCare = Object.freeze({ PATIENTS, ORDERS_EACH, setUp, tearDown, admissionIds });
})();
