// The settings screen: a navigation column with "Rever tutorial" below the
// sections, and the chosen section.
import { SETTINGS_SECTIONS, type SettingsSection } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { AccountsSection } from './AccountsSection';
import { AppearanceSection } from './AppearanceSection';
import { ChangelogSection } from './ChangelogSection';
import { InstructionsSection } from './InstructionsSection';
import { WorkspacesSection } from './WorkspacesSection';

const SECTIONS: Record<SettingsSection, () => React.JSX.Element> = {
  Aparência: AppearanceSection,
  'Instruções e regras': InstructionsSection,
  Contas: AccountsSection,
  Workspaces: WorkspacesSection,
  Changelog: ChangelogSection,
};

export function Settings() {
  const store = useAppStore();
  const chosen = useApp((state) => state.settingsSection);
  const Section = SECTIONS[chosen];
  return (
    <div className="settings">
      <nav className="settings-nav" aria-label="Configurações">
        <span className="eyebrow">Configurações</span>
        {SETTINGS_SECTIONS.map((section) => (
          <button
            key={section}
            type="button"
            className={`settings-nav-item${section === chosen ? ' chosen' : ''}`}
            aria-current={section === chosen ? 'page' : undefined}
            onClick={() => store.setState({ settingsSection: section })}
          >
            {section}
          </button>
        ))}
        <button
          type="button"
          className="settings-nav-item settings-tour"
          onClick={() => store.setState({ settingsOpen: false, tourOpen: true })}
        >
          Rever tutorial
        </button>
      </nav>
      <div className="settings-content">
        <Section />
      </div>
    </div>
  );
}
