// The help window's page: its own small application, no commands, no
// events; only the colour mode saved by the main window (applied before the
// first paint by the page's inline script).
import '../styles/shared.css'
import '../styles/help.css'
import { createApp } from 'vue'
import { osDirective } from '../directives/os'
import HelpApp from './HelpApp.vue'

const app = createApp(HelpApp)
app.directive('os', osDirective)
app.mount('#app')
