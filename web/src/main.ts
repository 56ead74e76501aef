import { invoke, isShell, listen, pageReady } from './core/bridge';

// Placeholder page: shows the answer of one command.
const status = document.getElementById('status')!;
if (!isShell) {
  status.textContent = 'Prévia no navegador';
} else {
  listen('kestrova-board', () => {});
  pageReady();
  invoke<boolean>('onboarding_seen')
    .then((seen) => (status.textContent = `onboarding_seen: ${String(seen)}`))
    .catch((error: unknown) => (status.textContent = `erro: ${String(error)}`))
    .finally(() => document.body.setAttribute('data-call', 'done'));
}
