// What changed in each release, the installed one marked.
import { isShell } from '../../core/commands/bridge';
import { RELEASE_NOTES } from './release_notes';

export function ChangelogSection() {
  // The page is built into the executable, so its build version is the installed one.
  const installed = isShell() ? `v${__APP_VERSION__}` : undefined;
  return (
    <section className="settings-section">
      <span className="eyebrow">Novidades</span>
      <h1>Changelog</h1>
      <p className="settings-subtitle">
        O que mudou em cada versão do Kestrova.
        {installed && (
          <>
            {' '}
            Você está na <strong>{installed}</strong>.
          </>
        )}
      </p>
      {RELEASE_NOTES.map((release) => (
        <article key={release.version} className="changelog-release">
          <header className="changelog-header">
            <h2>{release.version}</h2>
            <span className="pill">{release.tag}</span>
            {release.version === installed && <span className="pill changelog-current">Instalada</span>}
          </header>
          <p className="changelog-date muted">{release.date}</p>
          <ul>
            {release.changes.map((change) => (
              <li key={change}>{change}</li>
            ))}
          </ul>
        </article>
      ))}
    </section>
  );
}
