// The AI commit dialog before the proposal: which AI analyses and with which
// model, and the provider form in place for adding or editing a provider.
import { useEffect, useState } from 'react';
import type { ProviderListing } from '../../core/commands/accounts';
import { loadCatalog, loadedCatalog, type CatalogModel } from '../../core/agent/model_catalog';
import {
  ADD_PROVIDER,
  aiModel,
  aiTool,
  analysingText,
  chosenProvider,
  modelChoices,
  providerPlace,
  providerTool,
  setupIntro,
  toolChoices,
  toolName,
  withAiModel,
} from '../../core/git/ai_commit';
import type { RepoStatus } from '../../core/git/git_records';
import type { GitSettings } from '../../core/model/types';
import { OptionPicker } from '../common/OptionPicker';
import { ProviderForm } from '../providers/ProviderForm';

// The provider form's subject: a provider to edit, or none for a new one.
export interface ProviderFormTarget {
  editing?: ProviderListing;
}

interface Props {
  repo: RepoStatus;
  settings: GitSettings | undefined;
  providers: ProviderListing[];
  providersKnown: boolean;
  analysing: boolean;
  providerForm: ProviderFormTarget | null;
  onProviderForm: (target: ProviderFormTarget | null) => void;
  onProviders: (change: (current: ProviderListing[]) => ProviderListing[]) => void;
  onSettings: (change: Partial<GitSettings>) => void;
}

export function AiCommitSetup({ repo, settings, providers, providersKnown, analysing, providerForm, onProviderForm, onProviders, onSettings }: Props) {
  const tool = aiTool(settings);
  const [codexModels, setCodexModels] = useState<CatalogModel[] | undefined>(() => loadedCatalog('codex'));
  useEffect(() => {
    if (tool !== 'codex' || codexModels) return;
    let live = true;
    loadCatalog('codex').then(
      (models) => live && setCodexModels(models),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [tool, codexModels]);

  const chooseTool = (value: string) => (value === ADD_PROVIDER ? onProviderForm({}) : onSettings({ aiTool: value }));
  const saved = (provider: ProviderListing) => {
    onProviders((current) =>
      current.some((entry) => entry.id === provider.id)
        ? current.map((entry) => (entry.id === provider.id ? provider : entry))
        : [...current, provider],
    );
    onSettings({ aiTool: providerTool(provider.id) });
    onProviderForm(null);
  };
  const deleted = (id: string) => {
    onProviders((current) => current.filter((entry) => entry.id !== id));
    if (tool === providerTool(id)) onSettings({ aiTool: 'claude' });
    onProviderForm(null);
  };

  const provider = chosenProvider(tool, providers);
  const cli = tool === 'claude' || tool === 'codex' ? tool : null;
  return (
    <div className="ai-commit-setup">
      <p className="muted">{setupIntro(repo.changes)}</p>
      {providerForm ? (
        <ProviderForm editing={providerForm.editing} onSaved={saved} onDeleted={deleted} onCancel={() => onProviderForm(null)} />
      ) : (
        <div className="field-row ai-commit-tool">
          <div className="field">
            <span className="label">IA que analisa</span>
            <OptionPicker label="IA que analisa" caption="IA" value={tool} options={toolChoices(providers, tool, providersKnown)} onChange={chooseTool} />
          </div>
          {cli ? (
            <div className="field">
              <span className="label">Modelo da análise</span>
              <OptionPicker
                label="Modelo da análise"
                caption="Modelo"
                value={aiModel(settings, cli)}
                options={modelChoices(cli, codexModels ?? [], aiModel(settings, cli))}
                onChange={(model) => onSettings({ aiModels: withAiModel(settings, cli, model) })}
              />
            </div>
          ) : (
            <div className="field ai-commit-provider">
              <span className="muted">{provider ? providerPlace(provider) : 'Escolha outra IA'}</span>
              <button type="button" className="btn-secondary" disabled={analysing} onClick={() => onProviderForm({ editing: provider })}>
                Editar
              </button>
            </div>
          )}
        </div>
      )}
      {analysing && <p className="ai-commit-analysing">{analysingText(toolName(tool, providers))}</p>}
    </div>
  );
}
