/*
 * Drug-label translations: the label languages, the glossary of label
 * phrases, the second-language lines of a drug label, the label's font list,
 * a glyph-coverage probe that tells which characters a font list draws as
 * the missing-glyph box, and a profile fingerprint.
 *
 * Nothing here is machine-translated. A phrase is printed in the second
 * language only when the glossary holds a translation for it or the clinic
 * entered its own; otherwise the Thai text is printed and the phrase is
 * listed as missing so that the label can flag it. Free text typed by the
 * veterinarian is printed exactly as typed.
 *
 * Classic script without dependencies: it publishes one object, as the
 * module export where a CommonJS module object exists, else as the global
 * QelLabelI18n.
 */
(function () {
  'use strict';

  const hasOwn = Object.prototype.hasOwnProperty;

  function own(obj, key) {
    return obj !== null && obj !== undefined && hasOwn.call(obj, key);
  }

  function textForm(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // String.prototype.trim removes exactly white space and line terminators.
  function isBlank(text) {
    return textForm(text).trim() === '';
  }

  function isRecord(value) {
    return typeof value === 'object' && value !== null && !Array.isArray(value);
  }

  function frozenMap(entries) {
    const map = Object.create(null);
    entries.forEach(function (entry) { map[entry[0]] = entry[1]; });
    return Object.freeze(map);
  }

  /* ------------------------------------------------------------------ */
  /* Languages                                                          */
  /* ------------------------------------------------------------------ */

  // Only Thai and English have been read against the Thai source by a
  // reviewer. The other languages' cells still await a native-speaker
  // review, so their labels carry the review warning.
  const LANGUAGE_ROWS = [
    ['th', 'ไทย', 'ltr', true],
    ['en', 'อังกฤษ / English', 'ltr', true],
    ['my', 'พม่า / မြန်မာ', 'ltr', false],
    ['lo', 'ลาว / ລາວ', 'ltr', false],
    ['ms', 'มาเลย์ / Bahasa Melayu', 'ltr', false],
    ['ru', 'รัสเซีย / Русский', 'ltr', false],
    ['km', 'เขมร / ខ្មែរ', 'ltr', false],
    ['zh-Hans', 'จีนตัวย่อ / 简体中文', 'ltr', false],
    ['zh-Hant', 'จีนตัวเต็ม / 繁體中文', 'ltr', false],
    ['vi', 'เวียดนาม / Tiếng Việt', 'ltr', false],
    ['ko', 'เกาหลี / 한국어', 'ltr', false],
    ['ja', 'ญี่ปุ่น / 日本語', 'ltr', false],
    ['ar', 'อาหรับ / العربية', 'rtl', false],
    ['de', 'เยอรมัน / Deutsch', 'ltr', false],
    ['fr', 'ฝรั่งเศส / Français', 'ltr', false],
    ['es', 'สเปน / Español', 'ltr', false],
    ['hi', 'ฮินดี / हिन्दी', 'ltr', false],
    ['it', 'อิตาลี / Italiano', 'ltr', false],
    ['bn', 'เบงกาลี / বাংলা', 'ltr', false],
    ['ur', 'อูรดู / اردو', 'rtl', false]
  ];

  const languages = Object.freeze(LANGUAGE_ROWS.map(function (row) {
    const entry = [row[0], row[1]];
    entry.dir = row[2];
    entry.reviewed = row[3];
    return Object.freeze(entry);
  }));

  const languageByCode = new Map(languages.map(function (entry) { return [entry[0], entry]; }));

  const REVIEW_WARNING = 'คำแปลภาษานี้ยังไม่ผ่านการตรวจโดยเจ้าของภาษา';

  /* ------------------------------------------------------------------ */
  /* Glossary                                                           */
  /* ------------------------------------------------------------------ */

  const KEYS = [
    'takeEach', 'perDay', 'times', 'morning', 'noon', 'evening', 'bedtime',
    'before', 'after', 'patient', 'dispenseDate', 'pharmacist', 'expiry',
    'unit:เม็ด', 'unit:แคปซูล', 'unit:ช้อนชา', 'unit:ช้อนโต๊ะ', 'unit:ซีซี',
    'unit:ซอง', 'unit:หยด', 'unit:ครั้ง', 'unit:ชิ้น', 'unit:แผ่น', 'unit:หลอด',
    'unit:ที',
    'meal:หลังอาหาร', 'meal:ก่อนอาหาร', 'meal:หลังอาหารทันที',
    'meal:ก่อนอาหาร 30 นาที', 'meal:ก่อนอาหาร 1 ชั่วโมง', 'meal:พร้อมอาหาร',
    'meal:ขณะท้องว่าง', 'meal:ก่อนนอน', 'meal:ทานทันทีเมื่อเริ่มมีอาการ',
    'meal:จิบเวลามีอาการ'
  ];

  // The cells of each language, keyed by glossary key. A key left out of a
  // language has no translation there: the Thai text is printed instead.
  // The units piece, sheet, tube and counted application are Thai only.
  const CELLS = {
    th: {
      takeEach: 'รับประทานครั้งละ',
      perDay: 'วันละ',
      times: 'ครั้ง',
      morning: 'เช้า',
      noon: 'กลางวัน',
      evening: 'เย็น',
      bedtime: 'ก่อนนอน',
      before: 'ก่อนอาหาร',
      after: 'หลังอาหาร',
      patient: 'ชื่อผู้ป่วย',
      dispenseDate: 'วันที่จ่าย',
      pharmacist: 'เภสัชกร',
      expiry: 'หมดอายุ',
      'unit:เม็ด': 'เม็ด',
      'unit:แคปซูล': 'แคปซูล',
      'unit:ช้อนชา': 'ช้อนชา',
      'unit:ช้อนโต๊ะ': 'ช้อนโต๊ะ',
      'unit:ซีซี': 'ซีซี',
      'unit:ซอง': 'ซอง',
      'unit:หยด': 'หยด',
      'unit:ครั้ง': 'ครั้ง',
      'unit:ชิ้น': 'ชิ้น',
      'unit:แผ่น': 'แผ่น',
      'unit:หลอด': 'หลอด',
      'unit:ที': 'ที',
      'meal:หลังอาหาร': 'หลังอาหาร',
      'meal:ก่อนอาหาร': 'ก่อนอาหาร',
      'meal:หลังอาหารทันที': 'หลังอาหารทันที',
      'meal:ก่อนอาหาร 30 นาที': 'ก่อนอาหาร 30 นาที',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'ก่อนอาหาร 1 ชั่วโมง',
      'meal:พร้อมอาหาร': 'พร้อมอาหาร',
      'meal:ขณะท้องว่าง': 'ขณะท้องว่าง',
      'meal:ก่อนนอน': 'ก่อนนอน',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'ทานทันทีเมื่อเริ่มมีอาการ',
      'meal:จิบเวลามีอาการ': 'จิบเวลามีอาการ'
    },
    en: {
      takeEach: 'Take',
      perDay: 'a day',
      times: 'time(s)',
      morning: 'morning',
      noon: 'noon',
      evening: 'evening',
      bedtime: 'at bedtime',
      before: 'before meals',
      after: 'after meals',
      patient: 'Patient name',
      dispenseDate: 'Dispensed',
      pharmacist: 'Pharmacist',
      expiry: 'Expiry',
      'unit:เม็ด': 'tablet(s)',
      'unit:แคปซูล': 'capsule(s)',
      'unit:ช้อนชา': 'teaspoon(s)',
      'unit:ช้อนโต๊ะ': 'tablespoon(s)',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'sachet(s)',
      'unit:หยด': 'drop(s)',
      'unit:ครั้ง': 'time(s)',
      'meal:หลังอาหาร': 'after meals',
      'meal:ก่อนอาหาร': 'before meals',
      'meal:หลังอาหารทันที': 'immediately after meals',
      'meal:ก่อนอาหาร 30 นาที': '30 minutes before meals',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '1 hour before meals',
      'meal:พร้อมอาหาร': 'with food',
      'meal:ขณะท้องว่าง': 'on an empty stomach',
      'meal:ก่อนนอน': 'at bedtime',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'take immediately when symptoms begin',
      'meal:จิบเวลามีอาการ': 'sip when symptoms occur'
    },
    my: {
      takeEach: 'တစ်ကြိမ်လျှင်',
      perDay: 'တစ်နေ့',
      times: 'ကြိမ်',
      morning: 'မနက်',
      noon: 'နေ့လယ်',
      evening: 'ညနေ',
      bedtime: 'အိပ်ရာဝင်ခါနီး',
      before: 'အစာမစားမီ',
      after: 'အစာစားပြီးနောက်',
      patient: 'လူနာအမည်',
      dispenseDate: 'ဆေးပေးသည့်ရက်',
      pharmacist: 'ဆေးဝါးပညာရှင်',
      expiry: 'သက်တမ်းကုန်ရက်',
      'unit:เม็ด': 'ပြား',
      'unit:แคปซูล': 'တောင့်',
      'unit:ช้อนชา': 'လက်ဖက်ရည်ဇွန်း',
      'unit:ช้อนโต๊ะ': 'စားပွဲဇွန်း',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'ထုပ်',
      'unit:หยด': 'စက်',
      'unit:ครั้ง': 'ကြိမ်',
      'meal:หลังอาหาร': 'အစာစားပြီးနောက်',
      'meal:ก่อนอาหาร': 'အစာမစားမီ',
      'meal:หลังอาหารทันที': 'အစာစားပြီးပြီးချင်း',
      'meal:ก่อนอาหาร 30 นาที': 'အစာမစားမီ 30 မိနစ်',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'အစာမစားမီ 1 နာရီ',
      'meal:พร้อมอาหาร': 'အစာနှင့်အတူ',
      'meal:ก่อนนอน': 'အိပ်ရာဝင်ခါနီး'
    },
    lo: {
      takeEach: 'ກິນຄັ້ງລະ',
      perDay: 'ມື້ລະ',
      times: 'ຄັ້ງ',
      morning: 'ເຊົ້າ',
      noon: 'ທ່ຽງ',
      evening: 'ແລງ',
      bedtime: 'ກ່ອນນອນ',
      before: 'ກ່ອນອາຫານ',
      after: 'ຫຼັງອາຫານ',
      patient: 'ຊື່ຜູ້ປ່ວຍ',
      dispenseDate: 'ວັນທີຈ່າຍຢາ',
      pharmacist: 'ເພສັດຊະກອນ',
      expiry: 'ໝົດອາຍຸ',
      'unit:เม็ด': 'ເມັດ',
      'unit:แคปซูล': 'ແຄັບຊູນ',
      'unit:ช้อนชา': 'ບ່ວງກາເຟ',
      'unit:ช้อนโต๊ะ': 'ບ່ວງແກງ',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'ຊອງ',
      'unit:หยด': 'ຢອດ',
      'unit:ครั้ง': 'ຄັ້ງ',
      'meal:หลังอาหาร': 'ຫຼັງອາຫານ',
      'meal:ก่อนอาหาร': 'ກ່ອນອາຫານ',
      'meal:หลังอาหารทันที': 'ຫຼັງອາຫານທັນທີ',
      'meal:ก่อนอาหาร 30 นาที': 'ກ່ອນອາຫານ 30 ນາທີ',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'ກ່ອນອາຫານ 1 ຊົ່ວໂມງ',
      'meal:พร้อมอาหาร': 'ພ້ອມອາຫານ',
      'meal:ขณะท้องว่าง': 'ຕອນທ້ອງຫວ່າງ',
      'meal:ก่อนนอน': 'ກ່ອນນອນ',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'ກິນທັນທີເມື່ອເລີ່ມມີອາການ'
    },
    ms: {
      takeEach: 'Ambil',
      perDay: 'sehari',
      times: 'kali',
      morning: 'pagi',
      noon: 'tengah hari',
      evening: 'petang',
      bedtime: 'sebelum tidur',
      before: 'sebelum makan',
      after: 'selepas makan',
      patient: 'Nama pesakit',
      dispenseDate: 'Tarikh dibekalkan',
      pharmacist: 'Ahli farmasi',
      expiry: 'Tarikh luput',
      'unit:เม็ด': 'biji',
      'unit:แคปซูล': 'kapsul',
      'unit:ช้อนชา': 'sudu teh',
      'unit:ช้อนโต๊ะ': 'sudu besar',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'paket',
      'unit:หยด': 'titis',
      'unit:ครั้ง': 'kali',
      'meal:หลังอาหาร': 'selepas makan',
      'meal:ก่อนอาหาร': 'sebelum makan',
      'meal:หลังอาหารทันที': 'sejurus selepas makan',
      'meal:ก่อนอาหาร 30 นาที': '30 minit sebelum makan',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '1 jam sebelum makan',
      'meal:พร้อมอาหาร': 'bersama makanan',
      'meal:ขณะท้องว่าง': 'semasa perut kosong',
      'meal:ก่อนนอน': 'sebelum tidur',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'ambil segera apabila gejala bermula',
      'meal:จิบเวลามีอาการ': 'hirup sedikit-sedikit apabila ada gejala'
    },
    ru: {
      takeEach: 'Принимать по',
      perDay: 'в сутки',
      times: 'раз',
      morning: 'утром',
      noon: 'днём',
      evening: 'вечером',
      bedtime: 'перед сном',
      before: 'до еды',
      after: 'после еды',
      patient: 'Имя пациента',
      dispenseDate: 'Дата выдачи',
      pharmacist: 'Фармацевт',
      expiry: 'Годен до',
      'unit:เม็ด': 'табл.',
      'unit:แคปซูล': 'капс.',
      'unit:ช้อนชา': 'ч. л.',
      'unit:ช้อนโต๊ะ': 'ст. л.',
      'unit:ซีซี': 'мл',
      'unit:ซอง': 'пак.',
      'unit:หยด': 'кап.',
      'unit:ครั้ง': 'раз',
      'meal:หลังอาหาร': 'после еды',
      'meal:ก่อนอาหาร': 'до еды',
      'meal:หลังอาหารทันที': 'сразу после еды',
      'meal:ก่อนอาหาร 30 นาที': 'за 30 минут до еды',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'за 1 час до еды',
      'meal:พร้อมอาหาร': 'во время еды',
      'meal:ขณะท้องว่าง': 'натощак',
      'meal:ก่อนนอน': 'перед сном',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'принять сразу при появлении симптомов'
    },
    km: {
      takeEach: 'លេបម្តង',
      perDay: 'ក្នុងមួយថ្ងៃ',
      times: 'ដង',
      morning: 'ពេលព្រឹក',
      noon: 'ពេលថ្ងៃត្រង់',
      evening: 'ពេលល្ងាច',
      bedtime: 'មុនពេលចូលគេង',
      before: 'មុនអាហារ',
      after: 'ក្រោយអាហារ',
      patient: 'ឈ្មោះអ្នកជំងឺ',
      dispenseDate: 'កាលបរិច្ឆេទចេញថ្នាំ',
      pharmacist: 'ឱសថការី',
      expiry: 'ថ្ងៃផុតកំណត់',
      'unit:เม็ด': 'គ្រាប់',
      'unit:แคปซูล': 'កាបស៊ុល',
      'unit:ช้อนชา': 'ស្លាបព្រាកាហ្វេ',
      'unit:ช้อนโต๊ะ': 'ស្លាបព្រាបាយ',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'កញ្ចប់',
      'unit:หยด': 'តំណក់',
      'unit:ครั้ง': 'ដង',
      'meal:หลังอาหาร': 'ក្រោយអាហារ',
      'meal:ก่อนอาหาร': 'មុនអាហារ',
      'meal:หลังอาหารทันที': 'ក្រោយអាហារភ្លាម',
      'meal:ก่อนอาหาร 30 นาที': 'មុនអាហារ 30 នាទី',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'មុនអាហារ 1 ម៉ោង',
      'meal:พร้อมอาหาร': 'ជាមួយអាហារ',
      'meal:ขณะท้องว่าง': 'ពេលពោះទទេ',
      'meal:ก่อนนอน': 'មុនពេលចូលគេង'
    },
    'zh-Hans': {
      takeEach: '每次服用',
      perDay: '每日',
      times: '次',
      morning: '早上',
      noon: '中午',
      evening: '晚上',
      bedtime: '睡前',
      before: '饭前',
      after: '饭后',
      patient: '患者姓名',
      dispenseDate: '发药日期',
      pharmacist: '药剂师',
      expiry: '有效期至',
      'unit:เม็ด': '片',
      'unit:แคปซูล': '粒',
      'unit:ช้อนชา': '茶匙',
      'unit:ช้อนโต๊ะ': '汤匙',
      'unit:ซีซี': 'mL',
      'unit:ซอง': '袋',
      'unit:หยด': '滴',
      'unit:ครั้ง': '次',
      'meal:หลังอาหาร': '饭后',
      'meal:ก่อนอาหาร': '饭前',
      'meal:หลังอาหารทันที': '饭后立即服用',
      'meal:ก่อนอาหาร 30 นาที': '饭前30分钟',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '饭前1小时',
      'meal:พร้อมอาหาร': '随餐服用',
      'meal:ขณะท้องว่าง': '空腹',
      'meal:ก่อนนอน': '睡前',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': '出现症状时立即服用',
      'meal:จิบเวลามีอาการ': '出现症状时小口服用'
    },
    'zh-Hant': {
      takeEach: '每次服用',
      perDay: '每日',
      times: '次',
      morning: '早上',
      noon: '中午',
      evening: '晚上',
      bedtime: '睡前',
      before: '飯前',
      after: '飯後',
      patient: '病患姓名',
      dispenseDate: '調劑日期',
      pharmacist: '藥師',
      expiry: '有效期限',
      'unit:เม็ด': '錠',
      'unit:แคปซูล': '粒',
      'unit:ช้อนชา': '茶匙',
      'unit:ช้อนโต๊ะ': '湯匙',
      'unit:ซีซี': 'mL',
      'unit:ซอง': '包',
      'unit:หยด': '滴',
      'unit:ครั้ง': '次',
      'meal:หลังอาหาร': '飯後',
      'meal:ก่อนอาหาร': '飯前',
      'meal:หลังอาหารทันที': '飯後立即服用',
      'meal:ก่อนอาหาร 30 นาที': '飯前30分鐘',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '飯前1小時',
      'meal:พร้อมอาหาร': '隨餐服用',
      'meal:ขณะท้องว่าง': '空腹',
      'meal:ก่อนนอน': '睡前',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': '出現症狀時立即服用',
      'meal:จิบเวลามีอาการ': '出現症狀時小口服用'
    },
    vi: {
      takeEach: 'Mỗi lần uống',
      perDay: 'ngày',
      times: 'lần',
      morning: 'sáng',
      noon: 'trưa',
      evening: 'tối',
      bedtime: 'trước khi ngủ',
      before: 'trước ăn',
      after: 'sau ăn',
      patient: 'Tên bệnh nhân',
      dispenseDate: 'Ngày cấp thuốc',
      pharmacist: 'Dược sĩ',
      expiry: 'Hạn dùng',
      'unit:เม็ด': 'viên',
      'unit:แคปซูล': 'viên nang',
      'unit:ช้อนชา': 'thìa cà phê',
      'unit:ช้อนโต๊ะ': 'thìa canh',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'gói',
      'unit:หยด': 'giọt',
      'unit:ครั้ง': 'lần',
      'meal:หลังอาหาร': 'sau ăn',
      'meal:ก่อนอาหาร': 'trước ăn',
      'meal:หลังอาหารทันที': 'ngay sau ăn',
      'meal:ก่อนอาหาร 30 นาที': 'trước ăn 30 phút',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'trước ăn 1 giờ',
      'meal:พร้อมอาหาร': 'trong bữa ăn',
      'meal:ขณะท้องว่าง': 'lúc đói',
      'meal:ก่อนนอน': 'trước khi ngủ',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'uống ngay khi bắt đầu có triệu chứng',
      'meal:จิบเวลามีอาการ': 'nhấp từng ngụm khi có triệu chứng'
    },
    ko: {
      takeEach: '1회 복용량',
      perDay: '하루',
      times: '회',
      morning: '아침',
      noon: '점심',
      evening: '저녁',
      bedtime: '취침 전',
      before: '식전',
      after: '식후',
      patient: '환자명',
      dispenseDate: '조제일자',
      pharmacist: '약사',
      expiry: '사용기한',
      'unit:เม็ด': '정',
      'unit:แคปซูล': '캡슐',
      'unit:ช้อนชา': '티스푼',
      'unit:ช้อนโต๊ะ': '테이블스푼',
      'unit:ซีซี': 'mL',
      'unit:ซอง': '포',
      'unit:หยด': '방울',
      'unit:ครั้ง': '회',
      'meal:หลังอาหาร': '식후',
      'meal:ก่อนอาหาร': '식전',
      'meal:หลังอาหารทันที': '식후 즉시',
      'meal:ก่อนอาหาร 30 นาที': '식전 30분',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '식전 1시간',
      'meal:พร้อมอาหาร': '식사와 함께',
      'meal:ขณะท้องว่าง': '공복 시',
      'meal:ก่อนนอน': '취침 전',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': '증상이 시작되면 즉시 복용',
      'meal:จิบเวลามีอาการ': '증상이 있을 때 조금씩 복용'
    },
    ja: {
      takeEach: '1回量',
      perDay: '1日',
      times: '回',
      morning: '朝',
      noon: '昼',
      evening: '夕',
      bedtime: '就寝前',
      before: '食前',
      after: '食後',
      patient: '患者名',
      dispenseDate: '調剤日',
      pharmacist: '薬剤師',
      expiry: '使用期限',
      'unit:เม็ด': '錠',
      'unit:แคปซูล': 'カプセル',
      'unit:ช้อนชา': '小さじ',
      'unit:ช้อนโต๊ะ': '大さじ',
      'unit:ซีซี': 'mL',
      'unit:ซอง': '包',
      'unit:หยด': '滴',
      'unit:ครั้ง': '回',
      'meal:หลังอาหาร': '食後',
      'meal:ก่อนอาหาร': '食前',
      'meal:หลังอาหารทันที': '食直後',
      'meal:ก่อนอาหาร 30 นาที': '食前30分',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '食前1時間',
      'meal:พร้อมอาหาร': '食事と一緒に',
      'meal:ขณะท้องว่าง': '空腹時',
      'meal:ก่อนนอน': '就寝前',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': '症状が出たらすぐに服用',
      'meal:จิบเวลามีอาการ': '症状があるときに少しずつ服用'
    },
    ar: {
      takeEach: 'الجرعة الواحدة',
      perDay: 'يوميًا',
      times: 'مرات',
      morning: 'صباحًا',
      noon: 'ظهرًا',
      evening: 'مساءً',
      bedtime: 'قبل النوم',
      before: 'قبل الأكل',
      after: 'بعد الأكل',
      patient: 'اسم المريض',
      dispenseDate: 'تاريخ الصرف',
      pharmacist: 'الصيدلي',
      expiry: 'تاريخ الانتهاء',
      'unit:เม็ด': 'قرص',
      'unit:แคปซูล': 'كبسولة',
      'unit:ช้อนชา': 'ملعقة صغيرة',
      'unit:ช้อนโต๊ะ': 'ملعقة كبيرة',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'كيس',
      'unit:หยด': 'قطرة',
      'unit:ครั้ง': 'مرة',
      'meal:หลังอาหาร': 'بعد الأكل',
      'meal:ก่อนอาหาร': 'قبل الأكل',
      'meal:หลังอาหารทันที': 'بعد الأكل مباشرة',
      'meal:ก่อนอาหาร 30 นาที': 'قبل الأكل بـ 30 دقيقة',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'قبل الأكل بساعة واحدة',
      'meal:พร้อมอาหาร': 'مع الطعام',
      'meal:ขณะท้องว่าง': 'على معدة فارغة',
      'meal:ก่อนนอน': 'قبل النوم',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'يؤخذ فورًا عند بدء الأعراض',
      'meal:จิบเวลามีอาการ': 'يُرتشف عند ظهور الأعراض'
    },
    de: {
      takeEach: 'Pro Einnahme',
      perDay: 'täglich',
      times: 'mal',
      morning: 'morgens',
      noon: 'mittags',
      evening: 'abends',
      bedtime: 'vor dem Schlafengehen',
      before: 'vor dem Essen',
      after: 'nach dem Essen',
      patient: 'Name des Patienten',
      dispenseDate: 'Abgabedatum',
      pharmacist: 'Apotheker/in',
      expiry: 'Verwendbar bis',
      'unit:เม็ด': 'Tablette(n)',
      'unit:แคปซูล': 'Kapsel(n)',
      'unit:ช้อนชา': 'Teelöffel',
      'unit:ช้อนโต๊ะ': 'Esslöffel',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'Beutel',
      'unit:หยด': 'Tropfen',
      'unit:ครั้ง': 'Mal',
      'meal:หลังอาหาร': 'nach dem Essen',
      'meal:ก่อนอาหาร': 'vor dem Essen',
      'meal:หลังอาหารทันที': 'unmittelbar nach dem Essen',
      'meal:ก่อนอาหาร 30 นาที': '30 Minuten vor dem Essen',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '1 Stunde vor dem Essen',
      'meal:พร้อมอาหาร': 'zum Essen',
      'meal:ขณะท้องว่าง': 'auf nüchternen Magen',
      'meal:ก่อนนอน': 'vor dem Schlafengehen',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'bei ersten Beschwerden sofort einnehmen',
      'meal:จิบเวลามีอาการ': 'bei Beschwerden schluckweise einnehmen'
    },
    fr: {
      takeEach: 'À chaque prise',
      perDay: 'par jour',
      times: 'fois',
      morning: 'le matin',
      noon: 'le midi',
      evening: 'le soir',
      bedtime: 'au coucher',
      before: 'avant les repas',
      after: 'après les repas',
      patient: 'Nom du patient',
      dispenseDate: 'Date de délivrance',
      pharmacist: 'Pharmacien',
      expiry: 'Date de péremption',
      'unit:เม็ด': 'comprimé(s)',
      'unit:แคปซูล': 'gélule(s)',
      'unit:ช้อนชา': 'cuillère(s) à café',
      'unit:ช้อนโต๊ะ': 'cuillère(s) à soupe',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'sachet(s)',
      'unit:หยด': 'goutte(s)',
      'unit:ครั้ง': 'fois',
      'meal:หลังอาหาร': 'après les repas',
      'meal:ก่อนอาหาร': 'avant les repas',
      'meal:หลังอาหารทันที': 'juste après les repas',
      'meal:ก่อนอาหาร 30 นาที': '30 minutes avant les repas',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '1 heure avant les repas',
      'meal:พร้อมอาหาร': 'pendant les repas',
      'meal:ขณะท้องว่าง': 'à jeun',
      'meal:ก่อนนอน': 'au coucher',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'à prendre dès les premiers symptômes',
      'meal:จิบเวลามีอาการ': 'à prendre par petites gorgées en cas de symptômes'
    },
    es: {
      takeEach: 'Por toma',
      perDay: 'al día',
      times: 'veces',
      morning: 'por la mañana',
      noon: 'al mediodía',
      evening: 'por la noche',
      bedtime: 'al acostarse',
      before: 'antes de las comidas',
      after: 'después de las comidas',
      patient: 'Nombre del paciente',
      dispenseDate: 'Fecha de dispensación',
      pharmacist: 'Farmacéutico/a',
      expiry: 'Fecha de caducidad',
      'unit:เม็ด': 'comprimido(s)',
      'unit:แคปซูล': 'cápsula(s)',
      'unit:ช้อนชา': 'cucharadita(s)',
      'unit:ช้อนโต๊ะ': 'cucharada(s)',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'sobre(s)',
      'unit:หยด': 'gota(s)',
      'unit:ครั้ง': 'vez/veces',
      'meal:หลังอาหาร': 'después de las comidas',
      'meal:ก่อนอาหาร': 'antes de las comidas',
      'meal:หลังอาหารทันที': 'inmediatamente después de las comidas',
      'meal:ก่อนอาหาร 30 นาที': '30 minutos antes de las comidas',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '1 hora antes de las comidas',
      'meal:พร้อมอาหาร': 'con alimentos',
      'meal:ขณะท้องว่าง': 'en ayunas',
      'meal:ก่อนนอน': 'al acostarse',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'tomar en cuanto empiecen los síntomas',
      'meal:จิบเวลามีอาการ': 'tomar a sorbos cuando haya síntomas'
    },
    hi: {
      takeEach: 'हर बार लें',
      perDay: 'दिन में',
      times: 'बार',
      morning: 'सुबह',
      noon: 'दोपहर',
      evening: 'शाम',
      bedtime: 'सोते समय',
      before: 'खाने से पहले',
      after: 'खाने के बाद',
      patient: 'रोगी का नाम',
      dispenseDate: 'दवा देने की तिथि',
      pharmacist: 'फार्मासिस्ट',
      expiry: 'समाप्ति तिथि',
      'unit:เม็ด': 'गोली',
      'unit:แคปซูล': 'कैप्सूल',
      'unit:ช้อนชา': 'छोटा चम्मच',
      'unit:ช้อนโต๊ะ': 'बड़ा चम्मच',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'पाउच',
      'unit:หยด': 'बूँद',
      'unit:ครั้ง': 'बार',
      'meal:หลังอาหาร': 'खाने के बाद',
      'meal:ก่อนอาหาร': 'खाने से पहले',
      'meal:หลังอาหารทันที': 'खाने के तुरंत बाद',
      'meal:ก่อนอาหาร 30 นาที': 'खाने से 30 मिनट पहले',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'खाने से 1 घंटा पहले',
      'meal:พร้อมอาหาร': 'खाने के साथ',
      'meal:ขณะท้องว่าง': 'खाली पेट',
      'meal:ก่อนนอน': 'सोते समय',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'लक्षण शुरू होते ही तुरंत लें',
      'meal:จิบเวลามีอาการ': 'लक्षण होने पर घूँट-घूँट करके लें'
    },
    it: {
      takeEach: 'Per ogni assunzione',
      perDay: 'al giorno',
      times: 'volte',
      morning: 'al mattino',
      noon: 'a mezzogiorno',
      evening: 'alla sera',
      bedtime: 'prima di coricarsi',
      before: 'prima dei pasti',
      after: 'dopo i pasti',
      patient: 'Nome del paziente',
      dispenseDate: 'Data di dispensazione',
      pharmacist: 'Farmacista',
      expiry: 'Scadenza',
      'unit:เม็ด': 'compressa/e',
      'unit:แคปซูล': 'capsula/e',
      'unit:ช้อนชา': 'cucchiaino/i',
      'unit:ช้อนโต๊ะ': 'cucchiaio/i',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'bustina/e',
      'unit:หยด': 'goccia/e',
      'unit:ครั้ง': 'volta/e',
      'meal:หลังอาหาร': 'dopo i pasti',
      'meal:ก่อนอาหาร': 'prima dei pasti',
      'meal:หลังอาหารทันที': 'subito dopo i pasti',
      'meal:ก่อนอาหาร 30 นาที': '30 minuti prima dei pasti',
      'meal:ก่อนอาหาร 1 ชั่วโมง': '1 ora prima dei pasti',
      'meal:พร้อมอาหาร': 'durante i pasti',
      'meal:ขณะท้องว่าง': 'a stomaco vuoto',
      'meal:ก่อนนอน': 'prima di coricarsi',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'assumere subito ai primi sintomi',
      'meal:จิบเวลามีอาการ': 'assumere a piccoli sorsi in presenza di sintomi'
    },
    bn: {
      takeEach: 'প্রতিবার নিন',
      perDay: 'দিনে',
      times: 'বার',
      morning: 'সকালে',
      noon: 'দুপুরে',
      evening: 'সন্ধ্যায়',
      bedtime: 'ঘুমানোর আগে',
      before: 'খাবারের আগে',
      after: 'খাবারের পরে',
      patient: 'রোগীর নাম',
      dispenseDate: 'ওষুধ দেওয়ার তারিখ',
      pharmacist: 'ফার্মাসিস্ট',
      expiry: 'মেয়াদ শেষের তারিখ',
      'unit:เม็ด': 'ট্যাবলেট',
      'unit:แคปซูล': 'ক্যাপসুল',
      'unit:ช้อนชา': 'চা-চামচ',
      'unit:ช้อนโต๊ะ': 'টেবিল-চামচ',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'স্যাশে',
      'unit:หยด': 'ফোঁটা',
      'unit:ครั้ง': 'বার',
      'meal:หลังอาหาร': 'খাবারের পরে',
      'meal:ก่อนอาหาร': 'খাবারের আগে',
      'meal:หลังอาหารทันที': 'খাবারের ঠিক পরে',
      'meal:ก่อนอาหาร 30 นาที': 'খাবারের 30 মিনিট আগে',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'খাবারের 1 ঘণ্টা আগে',
      'meal:พร้อมอาหาร': 'খাবারের সাথে',
      'meal:ขณะท้องว่าง': 'খালি পেটে',
      'meal:ก่อนนอน': 'ঘুমানোর আগে',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'লক্ষণ শুরু হলেই সঙ্গে সঙ্গে নিন',
      'meal:จิบเวลามีอาการ': 'লক্ষণ দেখা দিলে অল্প অল্প করে চুমুক দিয়ে খান'
    },
    ur: {
      takeEach: 'ہر بار لیں',
      perDay: 'دن میں',
      times: 'بار',
      morning: 'صبح',
      noon: 'دوپہر',
      evening: 'شام',
      bedtime: 'سوتے وقت',
      before: 'کھانے سے پہلے',
      after: 'کھانے کے بعد',
      patient: 'مریض کا نام',
      dispenseDate: 'دوا دینے کی تاریخ',
      pharmacist: 'فارماسسٹ',
      expiry: 'میعاد ختم ہونے کی تاریخ',
      'unit:เม็ด': 'گولی',
      'unit:แคปซูล': 'کیپسول',
      'unit:ช้อนชา': 'چائے کا چمچ',
      'unit:ช้อนโต๊ะ': 'کھانے کا چمچ',
      'unit:ซีซี': 'mL',
      'unit:ซอง': 'ساشے',
      'unit:หยด': 'قطرہ',
      'unit:ครั้ง': 'بار',
      'meal:หลังอาหาร': 'کھانے کے بعد',
      'meal:ก่อนอาหาร': 'کھانے سے پہلے',
      'meal:หลังอาหารทันที': 'کھانے کے فوراً بعد',
      'meal:ก่อนอาหาร 30 นาที': 'کھانے سے 30 منٹ پہلے',
      'meal:ก่อนอาหาร 1 ชั่วโมง': 'کھانے سے 1 گھنٹہ پہلے',
      'meal:พร้อมอาหาร': 'کھانے کے ساتھ',
      'meal:ขณะท้องว่าง': 'خالی پیٹ',
      'meal:ก่อนนอน': 'سوتے وقت',
      'meal:ทานทันทีเมื่อเริ่มมีอาการ': 'علامات شروع ہوتے ہی فوراً لیں',
      'meal:จิบเวลามีอาการ': 'علامات ہونے پر گھونٹ گھونٹ پئیں'
    }
  };

  const dictionary = frozenMap(KEYS.map(function (key) {
    const row = [];
    languages.forEach(function (entry) {
      const code = entry[0];
      if (own(CELLS[code], key)) row.push([code, CELLS[code][key]]);
    });
    return [key, frozenMap(row)];
  }));

  const frequencyPatterns = frozenMap([
    ['th', '{perDay} {freq} {times}'],
    ['en', '{freq} {times} {perDay}'],
    ['my', '{perDay} {freq} {times}'],
    ['lo', '{perDay} {freq} {times}'],
    ['ms', '{freq} {times} {perDay}'],
    ['ru', '{freq} {times} {perDay}'],
    ['km', '{perDay} {freq} {times}'],
    ['zh-Hans', '{perDay}{freq}{times}'],
    ['zh-Hant', '{perDay}{freq}{times}'],
    ['vi', '{perDay} {freq} {times}'],
    ['ko', '{perDay} {freq}{times}'],
    ['ja', '{perDay}{freq}{times}'],
    ['ar', '{freq} {times} {perDay}'],
    ['de', '{freq}-{times} {perDay}'],
    ['fr', '{freq} {times} {perDay}'],
    ['es', '{freq} {times} {perDay}'],
    ['hi', '{perDay} {freq} {times}'],
    ['it', '{freq} {times} {perDay}'],
    ['bn', '{perDay} {freq} {times}'],
    ['ur', '{perDay} {freq} {times}']
  ]);

  // A family for every script of the label languages, as the usual systems
  // name them; the generic family and the system's fallback come behind.
  const FALLBACKS = [
    'Sarabun', 'Noto Sans Thai', 'Myanmar Text', 'Leelawadee UI', 'Nirmala UI',
    'Segoe UI', 'Khmer UI', 'DaunPenh', 'Microsoft YaHei', 'Microsoft JhengHei',
    'Malgun Gothic', 'Yu Gothic', 'Meiryo', 'Urdu Typesetting', 'Tahoma', 'Arial',
    'Segoe UI Historic'
  ];

  const WARNING_PREFIX = 'คำแปลยังไม่ครบ ใช้ภาษาไทยแทน: ';
  const CUSTOM_MAX_UNITS = 160;

  /* ------------------------------------------------------------------ */
  /* Languages and lookup                                               */
  /* ------------------------------------------------------------------ */

  function language(lang) {
    return languageByCode.get(lang) || languages[0];
  }

  function cleanLang(lang) {
    return languageByCode.has(lang) ? lang : 'th';
  }

  function lookup(key, lang, missing, table, fallback) {
    const code = cleanLang(lang);
    const source = table === undefined || table === null ? dictionary : table;
    const keyText = textForm(key);
    const row = own(source, keyText) ? source[keyText] : undefined;
    const thaiCell = own(row, 'th') ? row.th : undefined;
    const fallbackText = textForm(fallback);
    let thai;
    if (typeof thaiCell === 'string' && thaiCell !== '') thai = thaiCell;
    else if (fallbackText !== '') thai = fallbackText;
    else thai = keyText;
    if (code === 'th') return thai;
    const cell = own(row, code) ? row[code] : undefined;
    if (typeof cell === 'string' && !isBlank(cell)) return cell;
    if (Array.isArray(missing)) {
      const seen = missing.some(function (m) { return m && m.key === keyText && m.lang === code; });
      if (!seen) {
        missing.push({ key: keyText, lang: code, text: thai, reason: row !== undefined ? 'unreviewed' : 'unknown' });
      }
    }
    return thai;
  }

  /* ------------------------------------------------------------------ */
  /* Frequency phrase                                                   */
  /* ------------------------------------------------------------------ */

  function countedWord(lang, word, n) {
    const baseWord = dictionary.times[lang];
    if (baseWord === undefined || word !== baseWord) return word;
    if (lang === 'ru' && Number.isFinite(n)) {
      const r10 = n % 10;
      const r100 = n % 100;
      const few = (r10 === 2 || r10 === 3 || r10 === 4) && !(r100 === 12 || r100 === 13 || r100 === 14);
      return !Number.isInteger(n) || few ? 'раза' : word;
    }
    if (lang === 'es' && n === 1) return 'vez';
    if (lang === 'it' && n === 1) return 'volta';
    if (lang === 'ar' && n === 1) return 'مرة';
    return word;
  }

  function frequency(freq, lang, tr) {
    if (freq === undefined || freq === null || freq === '' || freq === 0) return '';
    const word = textForm(tr('times'));
    const perDay = textForm(tr('perDay'));
    const counted = countedWord(lang, word, Number(freq));
    const pattern = own(frequencyPatterns, lang) ? frequencyPatterns[lang] : frequencyPatterns.th;
    const values = { freq: textForm(freq), times: counted, perDay: perDay };
    // One pass, so a placeholder inside a substituted text stays as it is.
    return pattern.replace(/\{(freq|times|perDay)\}/g, function (_, name) { return values[name]; });
  }

  /* ------------------------------------------------------------------ */
  /* Clinic translations                                                */
  /* ------------------------------------------------------------------ */

  function usableCustomText(value) {
    if (typeof value !== 'string' || isBlank(value)) return false;
    if (value.length > CUSTOM_MAX_UNITS) return false;
    return !/[\u0000-\u001F\u007F]/.test(value);
  }

  function customValue(custom, drugId, lang, key) {
    const drug = textForm(drugId);
    if (drug === '') return '';
    if (lang === 'th' || !languageByCode.has(lang)) return '';
    if (!own(dictionary, key)) return '';
    if (!isRecord(custom) || !own(custom, drug)) return '';
    const byLang = custom[drug];
    if (!isRecord(byLang) || !own(byLang, lang)) return '';
    const byKey = byLang[lang];
    if (!isRecord(byKey) || !own(byKey, key)) return '';
    const value = byKey[key];
    return usableCustomText(value) ? value.trim() : '';
  }

  /* ------------------------------------------------------------------ */
  /* Completing a label                                                 */
  /* ------------------------------------------------------------------ */

  function splitRows(text) {
    // A carriage return just before a line feed belongs to the break.
    return textForm(text).split(/\r?\n/)
      .filter(function (line) { return !isBlank(line); })
      .map(function (line) { return { text: line, id: '', second: '' }; });
  }

  function build(input, lang, core, table, customByDrug) {
    const source = input === undefined || input === null ? {} : input;
    const code = cleanLang(lang);
    if (!core || typeof core.buildLabelText !== 'function') {
      throw new TypeError('label core with buildLabelText is required');
    }
    const r = core.buildLabelText(source);
    const missing = [];
    const customUsed = [];

    function tr(key, fallback) {
      const custom = customValue(customByDrug, source.drugId, code, key);
      if (custom !== '') {
        const used = customUsed.some(function (u) { return u.key === key; });
        if (!used) {
          customUsed.push({
            key: key, lang: code, drugId: source.drugId,
            text: lookup(key, 'th'), translation: custom
          });
        }
        return custom;
      }
      return lookup(key, code, missing, table, fallback);
    }

    r.indication = textForm(source.indication);
    r.adviceLine = textForm(source.advice);
    r.warn = textForm(source.warn);

    const customText = textForm(source.customDose);
    const savedText = textForm(source.doseText);
    const timeText = textForm(source.timeText);

    if (!isBlank(customText)) {
      r.doseLine = customText;
    } else if (!isBlank(savedText)) {
      const savedFreq = textForm(source.freq).trim();
      r.doseLine = savedFreq !== '' ? savedText + ' วันละ ' + savedFreq + ' ครั้ง' : savedText;
    }
    if (!isBlank(timeText)) r.timingLine = timeText;

    const ok = !!r.ok;
    if (!ok) {
      r.doseLine = '';
      r.timingLine = '';
      r.mealText = '';
    }

    const entry = language(code);
    r.dir = entry.dir;
    r.reviewWarning = entry.reviewed ? '' : REVIEW_WARNING;
    r.lang2 = code;
    r.missing = missing;
    r.customUsed = customUsed;
    r.headings = {};
    r.second = { doseLine: '', timingLine: '', mealText: '' };
    r.adviceRows = splitRows(source.advice);
    r.warnRows = splitRows(source.warn);
    r.indicationSecond = '';
    r.heading = function (key) {
      const thai = lookup(key, 'th', undefined, table);
      const other = code === 'th' ? thai : tr(key);
      return other !== thai ? thai + ' / ' + other : thai;
    };

    if (code === 'th' || !ok) return r;

    const freqText = textForm(source.freq).trim();
    const unitText = textForm(source.doseUnit).trim();
    const doseText = textForm(source.dose).trim();
    const mealText = textForm(source.mealText);
    const mealKey = !isBlank(mealText) ? 'meal:' + mealText : (source.meal === 'before' ? 'before' : 'after');
    const automatic = isBlank(customText) && isBlank(savedText);

    if (automatic) {
      const parts = [tr('takeEach'), doseText];
      parts.push(unitText !== '' ? tr('unit:' + unitText, unitText) : '');
      parts.push(frequency(freqText, code, tr));
      parts.push(tr(mealKey, mealText));
      r.second.doseLine = parts.filter(function (part) { return part !== ''; }).join(' ');
    } else if (isBlank(customText)) {
      r.second.doseLine = frequency(freqText, code, tr);
    }

    if (isBlank(timeText)) {
      const timing = source.timing;
      const words = [];
      [['m', 'morning'], ['n', 'noon'], ['e', 'evening'], ['b', 'bedtime']].forEach(function (flag) {
        if (timing && timing[flag[0]]) words.push(tr(flag[1]));
      });
      r.second.timingLine = words.join(' · ');
    }

    if (!isBlank(mealText) && textForm(r.mealText) !== '' && !automatic) {
      r.second.mealText = tr(mealKey, mealText);
    }
    return r;
  }

  /* ------------------------------------------------------------------ */
  /* Font list and warning line                                         */
  /* ------------------------------------------------------------------ */

  // Family names can come from imported label settings: letters, numbers,
  // spaces, "_" and "-" only, so no CSS or HTML delimiter gets through.
  const FAMILY_NAME = /^[\p{L}\p{N} _-]{1,60}$/u;

  function fontStack(preferred) {
    const names = [];
    if (typeof preferred === 'string' && FAMILY_NAME.test(preferred)) names.push(preferred);
    FALLBACKS.forEach(function (name) {
      if (names.indexOf(name) < 0) names.push(name);
    });
    return names.map(function (name) { return '"' + name + '"'; }).join(',') + ',sans-serif';
  }

  function warningText(missing) {
    if (!Array.isArray(missing) || missing.length === 0) return '';
    return WARNING_PREFIX + missing.map(function (m) { return textForm(m && m.text); }).join(' · ');
  }

  /* ------------------------------------------------------------------ */
  /* Probe fonts                                                        */
  /* ------------------------------------------------------------------ */

  const UNITS_PER_EM = 1000;
  const MARKER_OUTLINES = {
    A: [[0, 0], [700, 0], [0, 700], [-700, 0]],
    B: [[0, 0], [700, 0], [-350, 700]]
  };
  const FONT_NAMES = {
    A: ['Korr Coverage', 'Regular', 'KorrCoverageA', 'Korr Coverage', 'Version 1.0', 'KorrCoverageA'],
    B: ['Korr Coverage', 'Regular', 'KorrCoverageB', 'Korr Coverage', 'Version 1.0', 'KorrCoverageB']
  };

  function makeTable(length, fill) {
    const bytes = new Uint8Array(length);
    fill(new DataView(bytes.buffer));
    return bytes;
  }

  function headTable() {
    return makeTable(54, function (v) {
      v.setUint32(0, 0x00010000);
      v.setUint32(4, 0x00010000);
      v.setUint32(12, 0x5F0F3CF5);
      v.setUint16(18, UNITS_PER_EM);
      v.setInt16(40, 700);
      v.setInt16(42, 700);
      v.setUint16(46, 8);
      v.setInt16(48, 2);
      v.setInt16(50, 1);
    });
  }

  function hheaTable() {
    return makeTable(36, function (v) {
      v.setUint32(0, 0x00010000);
      v.setInt16(4, 900);
      v.setInt16(6, -100);
      v.setUint16(10, 1000);
      v.setInt16(16, 700);
      v.setInt16(18, 1);
      v.setUint16(34, 2);
    });
  }

  function maxpTable() {
    return makeTable(32, function (v) {
      v.setUint32(0, 0x00010000);
      v.setUint16(4, 2);
      v.setUint16(6, 4);
      v.setUint16(8, 1);
      v.setUint16(14, 2);
    });
  }

  function hmtxTable() {
    return makeTable(8, function (v) {
      v.setUint16(0, 1000);
      v.setUint16(4, 1000);
    });
  }

  // The marker's outline as one glyph's data.
  function markerGlyph(marker) {
    const deltas = MARKER_OUTLINES[marker];
    const points = deltas.length;
    return makeTable(14 + 5 * points, function (v) {
      v.setInt16(0, 1);
      v.setInt16(6, 700);
      v.setInt16(8, 700);
      v.setUint16(10, points - 1);
      let at = 14;
      deltas.forEach(function () { v.setUint8(at++, 0x01); });
      deltas.forEach(function (d) { v.setInt16(at, d[0]); at += 2; });
      deltas.forEach(function (d) { v.setInt16(at, d[1]); at += 2; });
    });
  }

  // Both glyphs draw the marker: glyph 0, the missing-glyph box, and glyph
  // 1, the control character's. The first is padded to four bytes.
  function glyfTable(marker) {
    const glyph = markerGlyph(marker);
    const padded = (glyph.length + 3) & ~3;
    const bytes = new Uint8Array(padded + glyph.length);
    bytes.set(glyph, 0);
    bytes.set(glyph, padded);
    return bytes;
  }

  function locaTable(glyphLength) {
    const padded = (glyphLength + 3) & ~3;
    return makeTable(12, function (v) {
      v.setUint32(4, padded);
      v.setUint32(8, padded + glyphLength);
    });
  }

  function os2Table() {
    return makeTable(78, function (v) {
      v.setInt16(2, 1000);
      v.setUint16(4, 400);
      v.setUint16(6, 5);
      v.setUint16(62, 64);
      v.setUint16(64, 0);
      v.setUint16(66, 65535);
      v.setInt16(68, 900);
      v.setInt16(70, -100);
      v.setUint16(74, 900);
      v.setUint16(76, 100);
    });
  }

  function postTable() {
    return makeTable(32, function (v) {
      v.setUint32(0, 0x00030000);
    });
  }

  function nameTable(marker) {
    const strings = FONT_NAMES[marker];
    const storage = 6 + 12 * strings.length;
    const total = storage + strings.reduce(function (sum, s) { return sum + 2 * s.length; }, 0);
    return makeTable(total, function (v) {
      v.setUint16(2, strings.length);
      v.setUint16(4, storage);
      let offset = 0;
      strings.forEach(function (s, i) {
        const rec = 6 + 12 * i;
        v.setUint16(rec, 3);
        v.setUint16(rec + 2, 1);
        v.setUint16(rec + 4, 0x0409);
        v.setUint16(rec + 6, i + 1);
        v.setUint16(rec + 8, 2 * s.length);
        v.setUint16(rec + 10, offset);
        for (let k = 0; k < s.length; k++) v.setUint16(storage + offset + 2 * k, s.charCodeAt(k));
        offset += 2 * s.length;
      });
    });
  }

  function cmapTable(codePoints) {
    const n = codePoints.length;
    return makeTable(28 + 12 * n, function (v) {
      v.setUint16(2, 1);
      v.setUint16(4, 3);
      v.setUint16(6, 10);
      v.setUint32(8, 12);
      v.setUint16(12, 12);
      v.setUint32(16, 16 + 12 * n);
      v.setUint32(24, n);
      codePoints.forEach(function (cp, i) {
        const at = 28 + 12 * i;
        v.setUint32(at, cp);
        v.setUint32(at + 4, cp);
        v.setUint32(at + 8, 1);
      });
    });
  }

  function checkSum(bytes) {
    let sum = 0;
    for (let i = 0; i < bytes.length; i += 4) {
      const word = ((bytes[i] << 24) | ((bytes[i + 1] || 0) << 16) | ((bytes[i + 2] || 0) << 8) | (bytes[i + 3] || 0)) >>> 0;
      sum = (sum + word) >>> 0;
    }
    return sum;
  }

  // A two-glyph TrueType font whose missing-glyph box and whose only
  // character, the control character, draw the marker: a square for "A", a
  // triangle for "B".
  function probeFont(marker) {
    const tables = [
      ['OS/2', os2Table()],
      ['cmap', cmapTable([CONTROL_CHAR])],
      ['glyf', glyfTable(marker)],
      ['head', headTable()],
      ['hhea', hheaTable()],
      ['hmtx', hmtxTable()],
      ['loca', locaTable(markerGlyph(marker).length)],
      ['maxp', maxpTable()],
      ['name', nameTable(marker)],
      ['post', postTable()]
    ];
    const headerLength = 12 + 16 * tables.length;
    let total = headerLength;
    tables.forEach(function (t) { total += (t[1].length + 3) & ~3; });
    const file = new Uint8Array(total);
    const view = new DataView(file.buffer);
    view.setUint32(0, 0x00010000);
    view.setUint16(4, tables.length);
    view.setUint16(6, 128);
    view.setUint16(8, 3);
    view.setUint16(10, 32);
    let offset = headerLength;
    let headOffset = 0;
    tables.forEach(function (t, i) {
      const rec = 12 + 16 * i;
      for (let k = 0; k < 4; k++) view.setUint8(rec + k, t[0].charCodeAt(k));
      view.setUint32(rec + 4, checkSum(t[1]));
      view.setUint32(rec + 8, offset);
      view.setUint32(rec + 12, t[1].length);
      file.set(t[1], offset);
      if (t[0] === 'head') headOffset = offset;
      offset += (t[1].length + 3) & ~3;
    });
    view.setUint32(headOffset + 8, (0xB1B0AFBA - checkSum(file)) >>> 0);
    return file;
  }

  /* ------------------------------------------------------------------ */
  /* Glyph-coverage probe                                               */
  /* ------------------------------------------------------------------ */

  // How the probe tells a character drawn as the missing-glyph box: the
  // label's own font list (generic families and all) is put behind one of
  // two probe fonts that have no character of the text. A character that
  // some font of the list, or the system's fallback for it, can draw is
  // drawn by that font whichever probe is in front; one that nothing can
  // draw is drawn as the first font's missing glyph, which is the probe's
  // own marker, so the two drawings differ.
  const CONTROL_CHAR = 0xE000;
  const CANVAS_WIDTH = 192;
  const CANVAS_HEIGHT = 128;
  // A font the probe never asks for, used to notice a font value that the
  // canvas rejected (it would keep drawing with the earlier font).
  const SENTINEL_FONT = '13px serif';

  const glyphStates = new WeakMap();
  let probeSerial = 0;

  function distinctCodePoints(text) {
    const seen = new Set();
    const list = [];
    for (const ch of textForm(text)) {
      const cp = ch.codePointAt(0);
      if (!seen.has(cp)) {
        seen.add(cp);
        list.push(cp);
      }
    }
    return list;
  }

  function isSkipped(cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp === 0x20 || cp === 0xA0 || cp === 0x1680 ||
      (cp >= 0x2000 && cp <= 0x200A) || cp === 0x2028 || cp === 0x2029 || cp === 0x202F ||
      cp === 0x205F || cp === 0x3000 || cp === 0xFEFF || cp === 0x200C || cp === 0x200D ||
      (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x2066 && cp <= 0x2069);
  }

  function isNeverDrawn(cp) {
    return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
      (cp >= 0x100000 && cp <= 0x10FFFD) || (cp >= 0xD800 && cp <= 0xDFFF) || cp === 0xFFFD;
  }

  // Loads the two probe fonts into `doc` (once for each document); false
  // when they cannot be made. `text` must be text (or nothing).
  async function prepareGlyphs(text, doc) {
    try {
      distinctCodePoints(text);
      if (glyphStates.has(doc)) return true;
    } catch (err) {
      return false;
    }
    try {
      probeSerial += 1;
      const names = ['KorrCoverageA' + probeSerial, 'KorrCoverageB' + probeSerial];
      const FontFaceOfDoc = doc.defaultView.FontFace;
      const faces = [
        new FontFaceOfDoc(names[0], probeFont('A').buffer),
        new FontFaceOfDoc(names[1], probeFont('B').buffer)
      ];
      await Promise.all(faces.map(function (face) { return face.load(); }));
      if (glyphStates.has(doc)) return true; // prepared meanwhile
      doc.fonts.add(faces[0]);
      doc.fonts.add(faces[1]);
      glyphStates.set(doc, { names: names, faces: faces });
      return true;
    } catch (err) {
      try { glyphStates.delete(doc); } catch (ignored) { /* not a document */ }
      return false;
    }
  }

  function sameAlpha(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 3; i < a.length; i += 4) {
      if (a[i] !== b[i]) return false;
    }
    return true;
  }

  // The characters of `text` that `font` (a CSS font-family list, as the
  // label's style gives it) draws as the missing-glyph box in `doc`.
  function inspectGlyphs(text, font, doc, weight) {
    const report = { ok: false, missing: [], reason: '' };
    const unable = function () {
      report.ok = false;
      report.reason = 'unable-to-check';
      return report;
    };
    try {
      const state = glyphStates.get(doc);
      if (!state) return unable();
      const canvas = doc.createElement('canvas');
      canvas.width = CANVAS_WIDTH;
      canvas.height = CANVAS_HEIGHT;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!ctx) return unable();
      if (typeof font !== 'string') return unable();
      const families = font.trim();
      const fontWeight = weight === undefined || weight === null ? 'normal' : String(weight);

      const draw = function (ch, familyList) {
        ctx.clearRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
        ctx.font = SENTINEL_FONT;
        const sentinel = ctx.font;
        ctx.font = fontWeight + ' 48px ' + familyList;
        // A rejected font value leaves the earlier font in force: both
        // drawings would then match and a missing glyph would pass.
        if (ctx.font === sentinel) throw new Error('font value rejected');
        ctx.fillStyle = '#000';
        ctx.textBaseline = 'alphabetic';
        ctx.fillText(ch, 24, 80);
        return ctx.getImageData(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT).data;
      };
      const probeA = '"' + state.names[0] + '"';
      const probeB = '"' + state.names[1] + '"';
      const control = String.fromCodePoint(CONTROL_CHAR);
      if (sameAlpha(draw(control, probeA), draw(control, probeB))) return unable();

      const withA = families === '' ? probeA : probeA + ',' + families;
      const withB = families === '' ? probeB : probeB + ',' + families;
      const codePoints = distinctCodePoints(text);
      for (let i = 0; i < codePoints.length; i++) {
        const cp = codePoints[i];
        if (isSkipped(cp)) continue;
        const ch = String.fromCodePoint(cp);
        if (isNeverDrawn(cp) || !sameAlpha(draw(ch, withA), draw(ch, withB))) report.missing.push(ch);
      }
      report.ok = report.missing.length === 0;
      if (!report.ok) report.reason = 'unsupported-or-missing-glyph';
      return report;
    } catch (err) {
      return unable();
    }
  }

  /* ------------------------------------------------------------------ */
  /* Profile fingerprint                                                */
  /* ------------------------------------------------------------------ */

  function profileFingerprint(profile) {
    const json = JSON.stringify(profile);
    if (typeof json !== 'string') throw new TypeError('profile has no JSON text');
    let fnv = 0x811C9DC5;
    let djb = 5381;
    for (let i = 0; i < json.length; i++) {
      const unit = json.charCodeAt(i);
      fnv = Math.imul(fnv ^ unit, 0x01000193) >>> 0;
      djb = (Math.imul(djb, 33) ^ unit) >>> 0;
    }
    return json.length + ':' + fnv.toString(16) + ':' + djb.toString(16);
  }

  /* ------------------------------------------------------------------ */
  /* Publication                                                        */
  /* ------------------------------------------------------------------ */

  const api = {
    auxiliary: null,
    languages: languages,
    language: language,
    reviewWarning: REVIEW_WARNING,
    frequencyPatterns: frequencyPatterns,
    frequency: frequency,
    prepareGlyphs: prepareGlyphs,
    profileFingerprint: profileFingerprint,
    dictionary: dictionary,
    cleanLang: cleanLang,
    lookup: lookup,
    build: build,
    customValue: customValue,
    fontStack: fontStack,
    warningText: warningText,
    inspectGlyphs: inspectGlyphs
  };

  if (typeof module === 'object' && module !== null && typeof module.exports === 'object' && module.exports !== null) {
    module.exports = api;
  } else {
    globalThis.QelLabelI18n = api;
  }
})();
