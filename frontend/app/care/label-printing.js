// Offers the drug labels to the screens that print them: a visit's medicines,
// and the medicine lines of a sale (its receipt's label button).
import { app } from '../lib/app.js';
import { printLabels, printVisitLabels } from './labels.js';

app.provide('labels.fromVisit', (visit) => printVisitLabels(app, { visit }));
app.provide('labels.fromSale', (bill) => printLabels(app, { bill, lines: bill.lines }));
