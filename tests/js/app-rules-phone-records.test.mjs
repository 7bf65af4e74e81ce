import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  searchRow, petRecord, vaccineRow, visitRow, queueEntry, appointmentRow, nextAppointment, sexTextTh,
} from '../../frontend/app/rules/phone-records.js';

const owner = { id: 'o1', name: 'สมชาย ใจดี', phones: ['0812345678', '021234567'], address: '', lineId: '', creditSatang: 0, note: '' };
const pet = {
  id: 'p1', ownerId: 'o1', name: 'ถุงทอง', species: 'cat', breed: 'เปอร์เซีย', sex: 'female-spayed', birthDate: '2023-10-05',
  ageMode: 'birth', colour: '', microchip: '', hn: 'HN000123', weightKg: 4.5, allergies: 'Penicillin', chronic: '',
  caution: 'ขี้ตกใจ', temper: 'aggressive', photos: [], deceased: false,
};
const today = '2026-12-17';

test('search row of a pet and its owner', () => {
  assert.deepEqual(searchRow(owner, pet), {
    ownerId: 'o1', petId: 'p1', species: 'cat', pet: 'ถุงทอง', hn: 'HN000123', alert: true, owner: 'สมชาย ใจดี', phone: '081-234-5678',
  });
  const plain = searchRow({ ...owner, phones: [] }, { ...pet, allergies: '', species: 'ferret' });
  assert.equal(plain.alert, false);
  assert.equal(plain.phone, '');
  assert.equal(plain.species, 'other');
});

test('vaccine and visit rows', () => {
  assert.deepEqual(vaccineRow({ product: 'วัคซีนรวม', date: '2025-12-20', nextDue: '2026-12-20' }, today),
    { name: 'วัคซีนรวม', date: '2025-12-20', nextDue: '2026-12-20', dueState: 'soon' });
  assert.equal(vaccineRow({ product: 'x', date: '2025-01-01', nextDue: '2026-01-01' }, today).dueState, 'late');
  assert.equal(vaccineRow({ product: 'x', date: '2025-01-01', nextDue: '' }, today).dueState, '');

  const visit = {
    date: '2026-12-17', at: 5, weightKg: 4.5, tempC: null, vetName: 'หมอเอ', symptoms: 'ไอ', diagnosis: 'หวัด', treatment: 'ให้ยา',
    meds: [{ name: 'Amoxicillin', dose: '50 mg', qty: 14, unit: 'เม็ด', note: '' }, { name: 'Vitamin', dose: '', qty: null, unit: '', note: '' }],
    labs: [],
  };
  assert.deepEqual(visitRow(visit), {
    date: '2026-12-17', weight: 4.5, temp: '', vet: 'หมอเอ', symptoms: 'ไอ', diagnosis: 'หวัด', treatment: 'ให้ยา',
    meds: 'Amoxicillin 50 mg 14 เม็ด, Vitamin',
  });
  assert.equal(visitRow({ ...visit, meds: [] }).meds, '');
});

test('pet record: fields, Thai texts, rows newest first, next appointment', () => {
  const visits = [
    { id: 'v1', date: '2026-01-10', at: 100, weightKg: 4, tempC: 38.5, symptoms: 'a', diagnosis: '', treatment: '', vetName: '', meds: [] },
    { id: 'v3', date: '2026-12-17', at: 300, weightKg: null, tempC: null, symptoms: 'c', diagnosis: '', treatment: '', vetName: '', meds: [] },
    { id: 'v2', date: '2026-12-17', at: 200, weightKg: null, tempC: null, symptoms: 'b', diagnosis: '', treatment: '', vetName: '', meds: [] },
  ];
  const vaccines = [
    { id: 'x1', product: 'ถ่ายพยาธิ', date: '2026-06-01', nextDue: '2026-12-01', created: 1 },
    { id: 'x2', product: 'วัคซีนรวม', date: '2026-11-01', nextDue: '2027-11-01', created: 2 },
  ];
  const appts = [
    { id: 'a0', date: '2026-12-10', time: '10:00', status: 'booked' },
    { id: 'a1', date: '2026-12-24', time: '', status: 'booked' },
    { id: 'a2', date: '2026-12-24', time: '09:30', status: 'booked' },
    { id: 'a3', date: '2026-12-20', time: '09:00', status: 'cancelled' },
  ];
  const next = nextAppointment(appts, today);
  assert.equal(next.id, 'a2');
  const record = petRecord(owner, pet, visits, vaccines, next, today);
  const { visits: visitRows, ...rest } = record;
  assert.deepEqual(rest, {
    ownerId: 'o1', petId: 'p1', species: 'cat', pet: 'ถุงทอง', hn: 'HN000123', owner: 'สมชาย ใจดี', phone: '081-234-5678',
    breed: 'เปอร์เซีย', sex: 'ตัวเมีย ทำหมันแล้ว', age: '3 ปี 2 เดือน', weight: 4.5, allergies: 'Penicillin', chronic: '',
    caution: 'ขี้ตกใจ', temper: 'aggressive', nextAppt: { date: '2026-12-24', time: '09:30' },
    vaccines: [
      { name: 'วัคซีนรวม', date: '2026-11-01', nextDue: '2027-11-01', dueState: '' },
      { name: 'ถ่ายพยาธิ', date: '2026-06-01', nextDue: '2026-12-01', dueState: 'late' },
    ],
  });
  assert.deepEqual(visitRows.map((v) => v.symptoms), ['c', 'b', 'a']);
  assert.deepEqual(visitRows[2], visitRow(visits[0]));
  assert.deepEqual(visits.map((v) => v.id), ['v1', 'v3', 'v2']);

  const bare = petRecord(owner, { ...pet, birthDate: '', weightKg: null, sex: 'unknown' }, [], [], null, today);
  assert.equal('nextAppt' in bare, false);
  assert.equal(bare.age, '');
  assert.equal(bare.weight, '');
  assert.equal(bare.sex, '');
  assert.deepEqual([bare.vaccines, bare.visits], [[], []]);
  assert.equal(nextAppointment([{ date: '2026-12-16', status: 'booked' }], today), null);
  assert.equal(sexTextTh('male'), 'ตัวผู้');
  assert.equal(sexTextTh('toString'), '');
});

test('queue entries count the minutes waited', () => {
  const arrivedAt = 1_800_000_000_000;
  const entry = { id: 'q1', date: today, no: 4, petId: 'p1', ownerId: 'o1', reason: 'ฉีดวัคซีน', status: 'waiting', arrivedAt, calledAt: 0, doneAt: 0 };
  assert.deepEqual(queueEntry(entry, pet, owner, arrivedAt + 17 * 60000 + 59000), {
    id: 'q1', no: 4, status: 'waiting', waitMin: 17, species: 'cat', pet: 'ถุงทอง', owner: 'สมชาย ใจดี', reason: 'ฉีดวัคซีน',
    ownerId: 'o1', petId: 'p1',
  });
  const called = { ...entry, status: 'examining', calledAt: arrivedAt + 25 * 60000 };
  assert.equal(queueEntry(called, pet, owner, arrivedAt + 90 * 60000).waitMin, 25);
  const done = { ...called, status: 'done', doneAt: arrivedAt + 40 * 60000 };
  assert.equal(queueEntry(done, pet, owner, arrivedAt + 90 * 60000).waitMin, 25);
  assert.equal(queueEntry(entry, pet, owner, arrivedAt - 60000).waitMin, 0);
  const walkIn = queueEntry({ ...entry, petId: '', ownerId: '' }, null, null, arrivedAt);
  assert.deepEqual([walkIn.petId, walkIn.ownerId, walkIn.pet, walkIn.species], ['', '', '', 'other']);
});

test('appointment rows', () => {
  assert.deepEqual(appointmentRow({ date: today, time: '14:00', reason: 'ตัดไหม', status: 'booked' }, pet, owner), {
    time: '14:00', species: 'cat', pet: 'ถุงทอง', owner: 'สมชาย ใจดี', reason: 'ตัดไหม', ownerId: 'o1', petId: 'p1',
  });
  assert.equal(appointmentRow({ time: '', reason: '' }, null, owner).petId, '');
});
