// Offers the drug labels to the screens that print them (a visit's medicines).
import { app } from './lib/app.js';
import { printVisitLabels } from './labels.js';

app.provide('labels.fromVisit', (visit) => printVisitLabels(app, { visit }));
