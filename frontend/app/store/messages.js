// The store's refusals as texts for the person at the screen (Thai, the
// clinic's language); `detail` says what exactly was refused.

export const STORE_MESSAGES = Object.freeze({
  BAD_REQUEST: 'คำขอไม่ถูกต้อง',
  NOT_FOUND: 'ไม่พบระเบียนนี้ อาจถูกลบไปแล้ว',
  CONFLICT: 'มีผู้อื่นแก้ไขระเบียนนี้ระหว่างนี้ กรุณาเปิดใหม่อีกครั้ง',
  FORBIDDEN: 'คุณไม่มีสิทธิ์ทำรายการนี้',
  CONSTRAINT: 'ข้อมูลซ้ำกับรายการที่มีอยู่แล้ว',
  LOCKED: 'ใส่ PIN ผิดหลายครั้ง ล็อกไว้อีก {minutes} นาที',
  BAD_PIN: 'PIN ไม่ถูกต้อง (เหลืออีก {left} ครั้งก่อนล็อก)',
  FAILED: 'บันทึกไม่สำเร็จ',
});

// Refusals of the point of sale and the stock, with the store's own texts.
export const SALE_TEXTS = Object.freeze({
  stockShort: 'สินค้าคงเหลือไม่พอ ต้องยืนยันการขายเกินจำนวนคงเหลือก่อน',
  soldProduct: 'สินค้านี้เคยขายหรือมีความเคลื่อนไหวแล้ว ลบไม่ได้ ให้เลิกขายแทน',
});

// A delete refused because other records still refer to the record:
// "{what}" the record's kind, "{refs}" the list of what refers to it.
export const DELETE_TEXTS = Object.freeze({
  refused: 'ลบ{what}นี้ไม่ได้ เพราะยังมี{refs} ผูกอยู่กับระเบียนนี้ ให้ซ่อนจากรายการแทน',
  kinds: Object.freeze({ owners: 'เจ้าของ', pets: 'สัตว์เลี้ยง' }),
  refs: Object.freeze({
    pets: 'สัตว์เลี้ยง {n} ตัว',
    visits: 'ประวัติการรักษา {n} ครั้ง',
    vaccines: 'ประวัติวัคซีน {n} ครั้ง',
    admissions: 'การรับไว้ดูแลในคลินิก {n} ครั้ง',
    appointments: 'นัดหมาย {n} รายการ',
    bills: 'บิล {n} ใบ',
  }),
  owed: 'ยอดค้างชำระ {baht} บาท',
  credit: 'เงินคงเหลือในบัญชี {baht} บาท',
});

export const STORE_CODES = Object.freeze(Object.keys(STORE_MESSAGES));

/* A refusal: code (one of STORE_CODES), message in Thai, `detail` a short
   developer text of what was refused, `data` plain values for the screen
   ({lockedUntil} with LOCKED, {left} with BAD_PIN). `text` replaces the
   code's general message where the store can say more (a refused sale). */
export class StoreError extends Error {
  constructor(code, detail = '', data = {}, text = '') {
    const known = Object.hasOwn(STORE_MESSAGES, code) ? code : 'FAILED';
    let message = (text || STORE_MESSAGES[known]).replace(/\{(\w+)\}/g, (_, k) => String(data[k] ?? ''));
    if (detail && (known === 'BAD_REQUEST' || known === 'FAILED')) message += `: ${detail}`;
    super(message);
    this.name = 'StoreError';
    this.code = known;
    this.detail = detail;
    this.data = data;
  }
}
