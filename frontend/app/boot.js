// Starts the application once every feature script has registered itself.
import { app } from './lib/app.js';

app.start();
