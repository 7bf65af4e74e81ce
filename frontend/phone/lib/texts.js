// The reasons a request fails, as the phone tells them. A failure travels
// through the page as its reason code, a plain text ("NET", "BAD_TOKEN" ...);
// anything else that rejects (an exception) counts as the network.

// On the clinic's Wi-Fi a phone that may not write was turned off for
// writes by the clinic.
export const LAN_READ_ONLY = 'คลินิกปิดการบันทึกจากมือถือไว้ ดูได้อย่างเดียว — เปิดได้ที่ตั้งค่ามือถือของคอมคลินิก';

const REASONS = {
  BAD_TOKEN: 'รหัสมือถือไม่ถูกต้องแล้ว — สแกน QR ใหม่ที่คอมคลินิก',
  NET: 'ต่อคอมคลินิกไม่ได้',
  TIMEOUT: 'คอมคลินิกไม่ตอบ',
  OFF: 'คอมคลินิกปิดอยู่',
  NOT_FOUND: 'ไม่พบข้อมูลนี้แล้ว',
  PHONE_OFF: 'คอมคลินิกปิดการใช้มือถือไว้',
  NEED_LOGIN: 'ใส่ PIN ที่หน้าแรกก่อนแก้ไข (ไม่ได้ใช้เกิน 15 นาที ต้องใส่ใหม่)',
  BAD_PIN: 'PIN ไม่ถูกต้อง',
  LOCKED: 'ใส่ PIN ผิดหลายครั้ง ล็อกไว้ 15 นาที',
  REMOTE_VIEW_ONLY: 'คลินิกยังไม่อนุญาตให้มือถือเครื่องนี้แก้ไขจากนอกคลินิก',
  NEED_PIN_SETUP: 'คอมคลินิกยังไม่ได้ตั้ง PIN',
  NO_PERMISSION: 'ผู้ใช้นี้ไม่มีสิทธิ์แก้ไขเวชระเบียน',
  BAD_INPUT: 'ข้อมูลไม่ครบ',
};
const READ_ONLY = {
  lan: LAN_READ_ONLY,
  remote: 'แก้ไขไม่ได้ — คลินิกยังไม่อนุญาต หรือยังไม่ได้ใส่ PIN',
};

// The text of a reason code; a code without one shows as itself.
export function reasonText(code, { lan }) {
  const c = String(code);
  if (c === 'READ_ONLY') return lan ? READ_ONLY.lan : READ_ONLY.remote;
  return Object.prototype.hasOwnProperty.call(REASONS, c) ? REASONS[c] : c;
}

// A failure carries its reason code as a plain text.
export function codeOf(e) {
  return typeof e === 'string' ? e : 'NET';
}

// Why a pairing failed.
export const PAIR_REASONS = {
  BAD_FORMAT: 'รหัสต้องมี 12 ตัว เป็นตัวอักษรภาษาอังกฤษกับตัวเลข',
  NOT_FOUND: 'ไม่พบรหัสนี้ หรือหมดอายุแล้ว ให้กดเพิ่มมือถือที่คอมคลินิกใหม่',
  BAD_CODE: 'รหัสไม่ถูกต้อง ลองตรวจทีละตัวอีกครั้ง',
  PAIR_EXPIRED: 'รหัสหมดอายุแล้ว (ใช้ได้ 15 นาที) ให้กดเพิ่มมือถือที่คอมคลินิกใหม่',
  ALREADY_CLAIMED: 'รหัสนี้ถูกใช้กับเครื่องอื่นไปแล้ว',
  UNKNOWN_DEVICE: 'รหัสนี้ถูกยกเลิกที่คอมคลินิกแล้ว',
  PC_OFF: 'คอมคลินิกไม่ได้ต่ออินเทอร์เน็ตอยู่ เปิดโปรแกรมที่คอมแล้วลองใหม่',
  TIMEOUT: 'คอมคลินิกไม่ตอบ ลองใหม่อีกครั้ง',
  RATE: 'ลองบ่อยเกินไป รอสักหนึ่งนาที',
  NET: 'ต่ออินเทอร์เน็ตไม่ได้ ลองใหม่อีกครั้ง',
  // The claim went through but this browser would not keep the pairing
  // (storage switched off or full): saying "done" would strand the phone.
  STORE: 'บันทึกการจับคู่ในมือถือนี้ไม่ได้ — เปิดให้เบราว์เซอร์เก็บข้อมูลได้ แล้วกดเพิ่มมือถือที่คอมคลินิกใหม่',
};

export function pairReasonText(code) {
  return Object.prototype.hasOwnProperty.call(PAIR_REASONS, code) ? PAIR_REASONS[code] : PAIR_REASONS.NET;
}
