// The benchmark's clinic, made inside the page through its own store: owners,
// pets, visits and vaccine rows from a seeded generator, so that every run
// builds the same clinic. Loaded once into the page as the global QelBenchClinic;
// the benchmark then asks for one batch at a time (each batch one change set).
(() => {
  const SIZES = { owners: 50000, pets: 60000, visits: 200000, vaccines: 100000 };
  const BATCH = 5000;
  // Pets whose record carries exactly FULL_VISITS visits: the pet-record figure opens these.
  const FULL_PETS = 20;
  const FULL_VISITS = 50;

  const FIRST = ['สมชาย', 'สมหญิง', 'วิชัย', 'มาลี', 'ประเสริฐ', 'สุดา', 'อนันต์', 'กนกวรรณ', 'ธนพล', 'พิมพ์ชนก',
    'ณัฐวุฒิ', 'ศิริพร', 'Somchai', 'Anna', 'John', 'Malee', 'Kittipong', 'Pranee', 'Chai', 'Wanida'];
  const LAST = ['ใจดี', 'รักสัตว์', 'ศรีสุข', 'มั่นคง', 'แสงทอง', 'บุญมา', 'วงศ์ใหญ่', 'สุขสันต์', 'ทองคำ', 'พรหมมา',
    'Smith', 'Chaiyo', 'Suksan', 'Rattana', 'Wong', 'Boonmee'];
  const PET = ['ถั่วเหลือง', 'ข้าวปั้น', 'มะม่วง', 'โกโก้', 'ส้มจี๊ด', 'บราวนี่', 'ทองหล่อ', 'ลัคกี้', 'Max', 'Bella',
    'Milo', 'Luna', 'เจ้าขาว', 'ดำ', 'ปุยฝ้าย', 'ชาเขียว', 'น้ำตาล', 'Coco', 'Mochi', 'Tiger'];
  const SPECIES = ['dog', 'dog', 'dog', 'cat', 'cat', 'cat', 'rabbit', 'bird', 'other'];
  const SEX = ['male', 'female', 'male-neutered', 'female-spayed', 'unknown'];
  const SYMPTOMS = ['ไอ จาม', 'เบื่ออาหาร', 'อาเจียน', 'ท้องเสีย', 'คันผิวหนัง', 'ขาเจ็บ', 'ตรวจสุขภาพประจำปี', 'หูอักเสบ'];
  const PRODUCTS = ['Rabies', 'DHPPi', 'FVRCP', 'Leptospira', 'Drontal', 'NexGard', 'Bravecto'];

  // A seeded generator per batch, so that a batch is the same wherever it runs.
  const random = (seed) => () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (r, list) => list[Math.floor(r() * list.length)];
  const hex = (n, width) => n.toString(16).padStart(width, '0');
  // Ids shaped like the application's UUIDs, one series per kind.
  const id = (kind, n) => `${hex(kind.charCodeAt(0), 8)}-${hex(n >>> 16, 4)}-4${hex(n & 0xfff, 3)}-8000-${hex(n * 2654435761 % 281474976710656, 12)}`;
  const day = (r, back) => new Date(Date.now() - Math.floor(r() * back) * 86400000).toISOString().slice(0, 10);

  // Pet n belongs to owner n for the first SIZES.owners pets, then to a spread of owners.
  const ownerOfPet = (n) => (n < SIZES.owners ? n : (n * 7919) % SIZES.owners);
  // Visits: the first FULL_PETS pets get FULL_VISITS each, the rest spread over other pets.
  const petOfVisit = (n) => (n < FULL_PETS * FULL_VISITS
    ? Math.floor(n / FULL_VISITS)
    : FULL_PETS + ((n * 104729) % (SIZES.pets - FULL_PETS)));
  const petOfVaccine = (n) => FULL_PETS + ((n * 15485863) % (SIZES.pets - FULL_PETS));

  const makers = {
    owners(n, r) {
      return {
        id: id('o', n), name: `${pick(r, FIRST)} ${pick(r, LAST)} ${n}`,
        phones: ['08' + String(Math.floor(r() * 1e8)).padStart(8, '0')], address: `${1 + (n % 300)} ถนนสุขุมวิท กรุงเทพฯ`,
        lineId: r() < 0.3 ? `line${n}` : '', creditSatang: r() < 0.05 ? Math.floor(r() * 500000) : 0, note: '',
      };
    },
    pets(n, r) {
      return {
        id: id('p', n), ownerId: id('o', ownerOfPet(n)), name: pick(r, PET), species: pick(r, SPECIES), breed: '',
        sex: pick(r, SEX), birthDate: day(r, 5000), ageMode: 'birth', colour: '', microchip: r() < 0.2 ? String(900000000000000 + n) : '',
        hn: '', weightKg: (1 + Math.round(r() * 399)) / 10, allergies: r() < 0.05 ? 'เพนิซิลลิน' : '', chronic: '', caution: '',
        temper: '', photos: [], deceased: false,
      };
    },
    visits(n, r, user) {
      const pet = petOfVisit(n);
      const full = n < FULL_PETS * FULL_VISITS;
      return {
        id: id('v', n), petId: id('p', pet), ownerId: id('o', ownerOfPet(pet)),
        // The full pets' visits fall on distinct days, the latest being number FULL_VISITS.
        date: full ? new Date(Date.now() - (FULL_VISITS - (n % FULL_VISITS)) * 86400000 * 7).toISOString().slice(0, 10) : day(r, 2000),
        at: Date.now() - Math.floor(r() * 2000 * 86400000), weightKg: (1 + Math.round(r() * 399)) / 10, tempC: 37 + Math.round(r() * 30) / 10,
        symptoms: full ? `อาการครั้งที่ ${(n % FULL_VISITS) + 1}` : pick(r, SYMPTOMS), diagnosis: 'ตรวจแล้ว', treatment: 'ให้ยา',
        vetId: user.id, vetName: user.name,
        meds: [{ name: 'Amoxicillin', dose: '10 mg/kg', qty: 14, unit: 'เม็ด', note: '' }],
        labs: r() < 0.2 ? [{ test: 'ALT', value: String(Math.floor(r() * 200)), unit: 'U/L', flag: '' }] : [],
      };
    },
    vaccines(n, r, user) {
      const pet = petOfVaccine(n);
      const date = day(r, 1500);
      return {
        id: id('c', n), petId: id('p', pet), ownerId: id('o', ownerOfPet(pet)), kind: r() < 0.7 ? 'vaccine' : 'deworm',
        product: pick(r, PRODUCTS), date, nextDue: new Date(Date.parse(date) + 365 * 86400000).toISOString().slice(0, 10),
        lot: `L${Math.floor(r() * 1e6)}`, vetId: user.id, vetName: user.name,
      };
    },
  };

  const batches = (kind) => Math.ceil(SIZES[kind] / BATCH);

  // Writes batch b of kind as one change set.
  async function batch(kind, b) {
    const users = await QelApp.store().query('users', 'name', null, { limit: 10 });
    const user = users[0] ?? { id: '', name: '' };
    const r = random(kind.length * 1000003 + b);
    const changes = [];
    for (let n = b * BATCH; n < Math.min(SIZES[kind], (b + 1) * BATCH); n++) {
      changes.push({ op: 'put', kind, record: makers[kind](n, r, user) });
    }
    await QelApp.store().commit(changes);
    return changes.length;
  }

  const fullPetIds = () => Array.from({ length: FULL_PETS }, (_, n) => id('p', n));

  // What a user would type in the global search: parts of names, phone
  // beginnings, H.N. numbers, pet names.
  function searchQueries(count) {
    const r = random(4242);
    const out = [];
    for (let i = 0; i < count; i++) {
      const k = i % 5;
      if (k === 0) out.push(pick(r, FIRST));
      else if (k === 1) out.push(pick(r, LAST).slice(0, 3));
      else if (k === 2) out.push('08' + String(Math.floor(r() * 1e4)).padStart(4, '0'));
      else if (k === 3) out.push('HN' + String(Math.floor(r() * 60000)).padStart(6, '0'));
      else out.push(pick(r, PET));
    }
    return out;
  }

  // A day of sales: SALES_BILLS bills on SALES_DAY (far from today, so no
  // other figure sees them), each of 1 to 6 lines of a small catalogue, paid
  // by cash, transfer or card, one in ten only in part. The report of that
  // day is the measured figure.
  const SALES_DAY = '2000-01-03';
  const SALES_BILLS = 2000;
  const CATEGORIES = ['household', 'dangerous', 'controlled', 'supplement', 'cosmetic', 'supplies'];
  const METHODS = ['cash', 'cash', 'transfer', 'card'];
  const catalogue = Array.from({ length: 40 }, (_, n) => ({
    id: id('s', n), name: `รายการขาย ${n}`, category: CATEGORIES[n % CATEGORIES.length], unit: 'ชิ้น',
    priceSatang: 1000 * (1 + ((n * 37) % 50)), type: n % CATEGORIES.length === 0 ? 'service' : 'good', barcodes: [], reorderLevel: 0,
    drug: n % CATEGORIES.length === 2 ? { dose: '1', frequency: '2' } : null, register: '', items: [], retired: false,
  }));

  async function salesDay() {
    const users = await QelApp.store().query('users', 'name', null, { limit: 10 });
    const vetId = users[0]?.id ?? '';
    await QelApp.store().commit(catalogue.map((record) => ({ op: 'put', kind: 'products', record })));
    const r = random(2000103);
    let total = 0;
    for (let b = 0; b < SALES_BILLS; b += 250) {
      const changes = [];
      for (let n = b; n < b + 250; n++) {
        const lines = Array.from({ length: 1 + Math.floor(r() * 6) }, () => {
          const p = pick(r, catalogue);
          const qty = 1 + Math.floor(r() * 3);
          return { productId: p.id, name: p.name, unit: p.unit, qty, unitSatang: p.priceSatang, discount: null,
            amountSatang: p.priceSatang * qty, petId: null, lots: [] };
        });
        const totalSatang = lines.reduce((sum, l) => sum + l.amountSatang, 0);
        const paid = r() < 0.1 ? Math.floor(totalSatang / 2) : totalSatang;
        const billId = id('b', n);
        const at = Date.parse(SALES_DAY + 'T09:00:00+07:00') + n * 15000;
        changes.push({ op: 'put', kind: 'bills', record: { id: billId, date: SALES_DAY, at, ownerId: id('o', (n * 7) % SIZES.owners),
          vetId, lines, discount: null, totalSatang, paidSatang: paid, dueSatang: totalSatang - paid, status: paid === totalSatang ? 'paid' : 'due',
          voided: null, overStock: [] } });
        if (paid > 0) changes.push({ op: 'put', kind: 'payments', record: { billId, method: pick(r, METHODS), amountSatang: paid,
          tenderSatang: paid, changeSatang: 0, date: SALES_DAY, at } });
        total += totalSatang;
      }
      await QelApp.store().commit(changes);
    }
    return { bills: SALES_BILLS, totalSatang: total };
  }

  globalThis.QelBenchClinic = Object.freeze({ SIZES, FULL_VISITS, SALES_DAY, batches, batch, salesDay, fullPetIds, petId: (n) => id('p', n),
    searchQueries });
})();
