// Records the phone page's tests feed it: a view of the clinic PC and a pet
// record, shaped as the clinic PC answers m.view and m.pet.

// The clinic's view made at `at` (ISO text or Unix ms), with fields replaced by `over`.
export function clinicView(at, over = {}) {
  return {
    clinic: 'คลินิกทดสอบ', at,
    today: { sales: 1234.567, bills: 7, visits: 5, waiting: 2, due: 300 },
    queue: [
      { id: 11, no: 1, status: 'waiting', waitMin: 12, species: 'dog', pet: 'ถุงเงิน', owner: 'คุณเอ', reason: 'ไอ', ownerId: 'o1', petId: 'p1' },
      { id: 'q2', no: 2, status: 'examining', species: 'cat', pet: 'มิว', owner: 'คุณบี', reason: 'ฉีดวัคซีน', ownerId: 'o2', petId: 'p2' },
      { id: 'q3', no: 3, status: 'odd', species: 'lizard', pet: 'กิ้งก่า', owner: 'คุณซี', reason: '' },
      { id: 'q4', no: 4, status: 'done', species: 'bird', pet: 'นกแก้ว', owner: 'คุณดี', reason: '' },
    ],
    apptsToday: [{ time: '14:30', species: 'rabbit', pet: 'ปุยฝ้าย', owner: 'คุณอี', reason: 'ตัดเล็บ', ownerId: 'o5', petId: 'p5' }],
    apptsTomorrow: [],
    remind: 3,
    caps: { write: true },
    ...over,
  };
}

export const PHONE_PET = {
  ownerId: 'o1', petId: 'p1', species: 'dog', pet: 'ถุงเงิน', hn: 'HN-0001', owner: 'คุณเอ', phone: '081-234 5678',
  breed: 'ไทย', sex: 'ผู้', age: '3 ปี', weight: 12.5, allergies: 'เพนิซิลลิน', chronic: '', caution: '', temper: 'aggressive',
  nextAppt: { date: '2026-12-24', time: '10:00' },
  vaccines: [{ name: 'วัคซีนรวม', date: '2025-12-01', nextDue: '2026-12-01', dueState: 'late' }],
  visits: [{ date: '2026-11-01', weight: 12, temp: 38.5, vet: 'หมอเก่ง', symptoms: 'ไอ', diagnosis: '', treatment: 'ยาแก้ไอ', meds: '' }],
};
