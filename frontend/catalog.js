/*
 * Built-in starter catalogue of services and products.
 * Generated data, not application logic: this file only publishes one array,
 * SEED_CATALOG, with 39 ready-made rows that a new clinic can start from.
 *
 * Category keys are fixed codes; here each stands for the group of its Thai
 * label, whatever the English word suggests:
 *   household  (S)  services and procedures         บริการ/หัตถการ
 *   dangerous  (V)  vaccines                        วัคซีน
 *   controlled (M)  medicines                       ยา
 *   supplement (F)  pet food                        อาหารสัตว์
 *   cosmetic   (P)  equipment and medical supplies  อุปกรณ์/เวชภัณฑ์
 *   supplies   (G)  grooming                        กรูมมิ่ง
 *
 * Stock rule: services/procedures and grooming carry cost 0, stock 99999 and
 * reorder 0, so the point of sale can always sell them. In every other row
 * cost is below price and reorder is below stock.
 */
window.SEED_CATALOG = [
{"id":"S001","name":"ตรวจร่างกายทั่วไป","generic":"Physical exam","category":"household","unit":"ครั้ง","cost":0,"price":200,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S002","name":"ตรวจวินิจฉัยโรค","generic":"Consultation","category":"household","unit":"ครั้ง","cost":0,"price":300,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S003","name":"ทำแผล/ล้างแผล","generic":"Wound care","category":"household","unit":"ครั้ง","cost":0,"price":250,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S004","name":"ฉีดยา","generic":"Injection","category":"household","unit":"ครั้ง","cost":0,"price":100,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S005","name":"ทำหมันสุนัข (เพศเมีย)","generic":"Spay (dog)","category":"household","unit":"ครั้ง","cost":0,"price":2500,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S006","name":"ทำหมันแมว (เพศเมีย)","generic":"Spay (cat)","category":"household","unit":"ครั้ง","cost":0,"price":1500,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S007","name":"ทำหมันเพศผู้","generic":"Neuter","category":"household","unit":"ครั้ง","cost":0,"price":1200,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S008","name":"X-ray","generic":"Radiograph","category":"household","unit":"ครั้ง","cost":0,"price":500,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S009","name":"ตรวจเลือด (CBC)","generic":"Blood test","category":"household","unit":"ครั้ง","cost":0,"price":600,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S010","name":"ตรวจอัลตราซาวด์","generic":"Ultrasound","category":"household","unit":"ครั้ง","cost":0,"price":800,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"S011","name":"ฝากเลี้ยง/พักรักษา (ต่อวัน)","generic":"Hospitalization/day","category":"household","unit":"วัน","cost":0,"price":400,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"V001","name":"วัคซีนรวมสุนัข (5 โรค)","generic":"DHPPiL","category":"dangerous","unit":"เข็ม","cost":120,"price":350,"stock":30,"reorder":10,"barcode":"","lot":"","expiry":""},
{"id":"V002","name":"วัคซีนพิษสุนัขบ้า","generic":"Rabies","category":"dangerous","unit":"เข็ม","cost":40,"price":200,"stock":40,"reorder":10,"barcode":"","lot":"","expiry":""},
{"id":"V003","name":"วัคซีนรวมแมว (3 โรค)","generic":"Feline tricat","category":"dangerous","unit":"เข็ม","cost":130,"price":350,"stock":25,"reorder":10,"barcode":"","lot":"","expiry":""},
{"id":"V004","name":"วัคซีนไข้หัดแมว","generic":"Feline panleukopenia","category":"dangerous","unit":"เข็ม","cost":90,"price":300,"stock":20,"reorder":8,"barcode":"","lot":"","expiry":""},
{"id":"V005","name":"วัคซีนลิวคีเมียแมว","generic":"FeLV","category":"dangerous","unit":"เข็ม","cost":180,"price":450,"stock":15,"reorder":6,"barcode":"","lot":"","expiry":""},
{"id":"M001","name":"ยาถ่ายพยาธิ (เม็ด)","generic":"Dewormer","category":"controlled","unit":"เม็ด","cost":8,"price":30,"stock":200,"reorder":50,"barcode":"","lot":"","expiry":""},
{"id":"M002","name":"ยาหยดกันเห็บหมัด (หลอด)","generic":"Spot-on flea/tick","category":"controlled","unit":"หลอด","cost":90,"price":250,"stock":40,"reorder":15,"barcode":"","lot":"","expiry":""},
{"id":"M003","name":"ยาปฏิชีวนะ Amoxicillin","generic":"Amoxicillin","category":"controlled","unit":"เม็ด","cost":3,"price":10,"stock":300,"reorder":80,"barcode":"","lot":"","expiry":""},
{"id":"M004","name":"ยาแก้อักเสบ/ลดปวด","generic":"NSAID (vet)","category":"controlled","unit":"เม็ด","cost":6,"price":20,"stock":150,"reorder":40,"barcode":"","lot":"","expiry":""},
{"id":"M005","name":"ยาลดไข้/แก้แพ้สัตว์","generic":"Antihistamine","category":"controlled","unit":"เม็ด","cost":2,"price":8,"stock":180,"reorder":50,"barcode":"","lot":"","expiry":""},
{"id":"M006","name":"ยาหยอดหู","generic":"Ear drops","category":"controlled","unit":"ขวด","cost":45,"price":120,"stock":25,"reorder":8,"barcode":"","lot":"","expiry":""},
{"id":"M007","name":"ยาหยอดตา","generic":"Eye drops","category":"controlled","unit":"ขวด","cost":40,"price":110,"stock":25,"reorder":8,"barcode":"","lot":"","expiry":""},
{"id":"F001","name":"อาหารสุนัขเม็ด (ถุง)","generic":"Dog kibble","category":"supplement","unit":"ถุง","cost":180,"price":320,"stock":30,"reorder":10,"barcode":"","lot":"","expiry":""},
{"id":"F002","name":"อาหารแมวเม็ด (ถุง)","generic":"Cat kibble","category":"supplement","unit":"ถุง","cost":170,"price":300,"stock":30,"reorder":10,"barcode":"","lot":"","expiry":""},
{"id":"F003","name":"อาหารเปียกสุนัข (กระป๋อง)","generic":"Wet dog food","category":"supplement","unit":"กระป๋อง","cost":20,"price":40,"stock":80,"reorder":24,"barcode":"","lot":"","expiry":""},
{"id":"F004","name":"อาหารเปียกแมว (กระป๋อง)","generic":"Wet cat food","category":"supplement","unit":"กระป๋อง","cost":18,"price":38,"stock":80,"reorder":24,"barcode":"","lot":"","expiry":""},
{"id":"F005","name":"นมทดแทนลูกสัตว์","generic":"Milk replacer","category":"supplement","unit":"กระป๋อง","cost":120,"price":220,"stock":15,"reorder":6,"barcode":"","lot":"","expiry":""},
{"id":"P001","name":"เข็ม/ไซริงค์","generic":"Syringe","category":"cosmetic","unit":"ชิ้น","cost":2,"price":5,"stock":500,"reorder":100,"barcode":"","lot":"","expiry":""},
{"id":"P002","name":"สายจูงสุนัข","generic":"Leash","category":"cosmetic","unit":"เส้น","cost":45,"price":120,"stock":20,"reorder":8,"barcode":"","lot":"","expiry":""},
{"id":"P003","name":"ปลอกคอ","generic":"Collar","category":"cosmetic","unit":"อัน","cost":30,"price":90,"stock":25,"reorder":10,"barcode":"","lot":"","expiry":""},
{"id":"P004","name":"ปลอกคอกันเลีย (E-collar)","generic":"Elizabethan collar","category":"cosmetic","unit":"อัน","cost":35,"price":100,"stock":20,"reorder":8,"barcode":"","lot":"","expiry":""},
{"id":"P005","name":"กรงหิ้ว","generic":"Pet carrier","category":"cosmetic","unit":"ใบ","cost":250,"price":450,"stock":8,"reorder":3,"barcode":"","lot":"","expiry":""},
{"id":"P006","name":"ผ้าอ้อมสัตว์","generic":"Pet diaper","category":"cosmetic","unit":"แพ็ค","cost":80,"price":150,"stock":15,"reorder":6,"barcode":"","lot":"","expiry":""},
{"id":"G001","name":"อาบน้ำ","generic":"Bath","category":"supplies","unit":"ครั้ง","cost":0,"price":250,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"G002","name":"อาบน้ำ+ตัดขน","generic":"Bath & haircut","category":"supplies","unit":"ครั้ง","cost":0,"price":450,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"G003","name":"ตัดเล็บ","generic":"Nail trim","category":"supplies","unit":"ครั้ง","cost":0,"price":80,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"G004","name":"ขูดหินปูน/ทำความสะอาดฟัน","generic":"Dental cleaning","category":"supplies","unit":"ครั้ง","cost":0,"price":1200,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""},
{"id":"G005","name":"เช็ดหู/บีบต่อมข้างก้น","generic":"Ear clean/gland","category":"supplies","unit":"ครั้ง","cost":0,"price":120,"stock":99999,"reorder":0,"barcode":"","lot":"","expiry":""}
];
