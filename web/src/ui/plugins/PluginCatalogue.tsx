// The plugin catalogue: the card kinds and Git turned on and off for the
// active workspace, found by category and by a search over their texts.
import { Brain, GitBranch, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { memoryCardToggle } from '../../core/actions/memory_actions';
import { setCardPlugin, setGitPlugin } from '../../core/actions/plugin_actions';
import type { Workspace } from '../../core/model/types';
import { CATALOGUE_CATEGORIES, catalogueShown, type CatalogueCategory } from '../../core/plugins/catalogue';
import { activeWorkspace, type AppStore } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { CATALOGUE_ORDER, registeredCardKinds, type CatalogueEntry } from '../cards/card_registry';
import { useFocusTrap } from '../common/use_focus_trap';

interface Entry extends CatalogueEntry {
  on: boolean;
  toggle: (store: AppStore, on: boolean) => void;
}

const GIT: CatalogueEntry = {
  name: 'Git',
  category: 'Projeto',
  color: '#e69b77',
  tags: ['Branches', 'Commit', 'IDE'],
  description: 'Veja o branch de cada repositório do workspace, faça commit e push e abra os projetos na sua IDE.',
  icon: GitBranch,
};

const MEMORY: CatalogueEntry = {
  name: 'AI Memory',
  category: 'Contexto',
  color: '#c4a3ee',
  tags: ['Memória', 'Contexto'],
  description: 'Um card de memória no workspace: escolha quais terminais consultam e quais registram o trabalho no ai-memory.',
  icon: Brain,
};

const rank = (name: string) => {
  const at = CATALOGUE_ORDER.indexOf(name);
  return at < 0 ? CATALOGUE_ORDER.length : at;
};

const catalogueEntries = (workspace: Workspace): Entry[] =>
  [
    ...registeredCardKinds().map((kind) => ({
      ...kind.catalogue,
      on: workspace[kind.list] !== undefined,
      toggle: (store: AppStore, on: boolean) => setCardPlugin(store, kind.list, on, kind.onRemove),
    })),
    { ...MEMORY, on: workspace.memory !== undefined, toggle: (store: AppStore, on: boolean) => void memoryCardToggle(store, on) },
    { ...GIT, on: workspace.git?.enabled === true, toggle: setGitPlugin },
  ].sort((a, b) => rank(a.name) - rank(b.name));

export function PluginCatalogue() {
  const open = useApp((state) => state.catalogueOpen);
  return open ? <CatalogueDialog /> : null;
}

function CatalogueDialog() {
  const store = useAppStore();
  const workspace = useApp(activeWorkspace);
  const [category, setCategory] = useState<CatalogueCategory>('Todos');
  const [search, setSearch] = useState('');
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog);
  const close = () => store.setState({ catalogueOpen: false });
  const shown = catalogueShown(catalogueEntries(workspace), category, search);

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Plugins e integrações" tabIndex={-1} className="modal catalogue">
        <header className="modal-header">
          <div>
            <span className="eyebrow">Expanda seu workspace</span>
            <h2>
              Plugins e integrações <span className="badge">Prévia</span>
            </h2>
            <p className="modal-description">Novas ferramentas para trabalhar junto dos seus agentes.</p>
          </div>
          <button type="button" className="icon-button" aria-label="Fechar plugins" onClick={close}>
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="catalogue-filters">
          <input
            autoFocus
            aria-label="Buscar plugin"
            placeholder="Buscar plugin…"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <div className="catalogue-categories" role="group" aria-label="Categorias de plugins">
            {CATALOGUE_CATEGORIES.map((choice) => (
              <button
                key={choice}
                type="button"
                className={`chip${choice === category ? ' chosen' : ''}`}
                aria-pressed={choice === category}
                onClick={() => setCategory(choice)}
              >
                {choice}
              </button>
            ))}
          </div>
        </div>
        <div className="catalogue-entries">
          {shown.length === 0 && <p className="muted">Nenhum plugin encontrado para essa busca.</p>}
          {shown.map(({ name, description, tags, color, icon: Icon, on, toggle }) => (
            <article key={name} className="catalogue-entry">
              <span className="catalogue-symbol" style={{ color, background: `${color}22` }} aria-hidden>
                <Icon size={18} />
              </span>
              <div className="catalogue-text">
                <div className="catalogue-name">
                  <strong>{name}</strong>
                  <span className={`catalogue-state${on ? ' on' : ''}`}>{on ? 'Ativo' : 'Disponível'}</span>
                </div>
                <p>{description}</p>
                <div className="catalogue-tags">
                  {tags.map((tag) => (
                    <span key={tag} className="pill">
                      {tag}
                    </span>
                  ))}
                </div>
              </div>
              <button
                type="button"
                className={on ? 'btn-secondary' : 'btn-primary'}
                title={`Somente no workspace ${workspace.name}`}
                aria-label={`${on ? 'Desativar' : 'Ativar'} ${name} neste workspace`}
                onClick={() => toggle(store, !on)}
              >
                {on ? 'Desativar' : 'Ativar'}
              </button>
            </article>
          ))}
        </div>
        <footer className="catalogue-footer">
          <strong>Plugins valem por workspace</strong>
          <span className="muted">
            Ativar aqui vale só para {workspace.name}. As demais integrações chegam em uma próxima versão.
          </span>
        </footer>
      </div>
    </div>
  );
}
