// Creating a new instance on a workspace or editing one: tool, name, avatar,
// role, instructions or start-up command, shell, model, effort, account,
// folder and the agent's behaviour switches.
import { Shuffle } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { forgetCatalog, loadedOpencodeProviders } from '../../core/agent/model_catalog';
import { hasNativeDialogs } from '../../core/commands/bridge';
import { createInstance, defaultFolder, saveInstance } from '../../core/actions/instance_actions';
import { ROLES, toolInfo, TOOLS } from '../../core/constants';
import { errorText } from '../../core/error_text';
import { dialogEfforts, dialogModels, modelsNotice, suggestedEffort } from '../../core/agent/model_choices';
import {
  accountNote,
  accountOptions,
  bypassTexts,
  effortOptions,
  freshPerTaskSwitch,
  leanReadsTexts,
  modelNote,
  OFFER_PR_TEXTS,
  ROLE_NOTES,
  takesAccount,
  WORKTREE_TEXTS,
} from '../../core/instance/agent_fields';
import { AVATAR_COLORS, AVATAR_EYES, AVATAR_SHAPES, derivedAvatar, randomAvatar } from '../../core/instance/avatar';
import {
  changeClass,
  dataFromForm,
  defaultForm,
  formFromData,
  NAME_MAX,
  SAVE_FOOTNOTES,
  saveToast,
  type InstanceForm,
} from '../../core/instance/instance_form';
import type { Avatar, Workspace } from '../../core/model/types';
import { showToast } from '../../core/notifications/toasts';
import { shellOptions } from '../../core/platform';
import type { Modal as ModalState } from '../../core/state/app_store';
import { resetSession } from '../../core/state/instance_resets';
import { useApp, usePage } from '../app_context';
import { AvatarView } from '../avatar/AvatarView';
import { ChoiceButton } from '../common/ChoiceButton';
import { useHeldForm } from '../common/held_form';
import { Modal } from '../common/Modal';
import { OptionPicker } from '../common/OptionPicker';
import { Switch } from '../common/Switch';
import { ModelPicker } from '../agent/ModelPicker';
import { useModelCatalog } from '../agent/use_model_catalog';
import { OpencodeKeys } from './OpencodeKeys';
import { pickFolder } from '../common/pickers';

const BLANK = '';

// Every instance of every workspace, described by tool and role (and its
// workspace when it is another one).
function startingPoints(workspaces: Workspace[], activeId: string) {
  return workspaces.flatMap((workspace) =>
    workspace.nodes.map((node) => ({
      node,
      description:
        `${toolInfo(node.data.tool)?.label ?? node.data.tool}, ${node.data.role}` +
        (workspace.id === activeId ? '' : `, no workspace ${workspace.name}`),
    })),
  );
}

const SHELL_ROLE_NOTE = 'Identifica a instância no workspace. O fluxo automático entre papéis usa Claude Code ou Codex.';

export function InstanceDialog() {
  const modal = useApp((state) => state.modal);
  if (modal?.kind !== 'instance') return null;
  return <InstanceFormView key={JSON.stringify(modal)} modal={modal} />;
}

function InstanceFormView({ modal }: { modal: Extract<ModalState, { kind: 'instance' }> }) {
  const page = usePage();
  const { store } = page;
  const workspaces = useApp((state) => state.workspaces);
  const workspace = workspaces.find((entry) => entry.id === modal.workspaceId);
  const home = useApp((state) => state.home);
  const lastShell = useApp((state) => state.lastShell);
  const editing = workspace?.nodes.find((node) => node.id === modal.instanceId);
  const folder = workspace ? defaultFolder(workspace, home) : home;
  // A new instance's form starts from the defaults.
  const [fresh] = useState<InstanceForm>(() => ({ ...defaultForm(), shell: lastShell || defaultForm().shell, cwd: folder, avatar: randomAvatar() }));
  // The instance's fields as stored, which the form follows until the user changes them.
  const dataPath = ['workspaces', modal.workspaceId, 'nodes', modal.instanceId ?? '', 'data'];
  const held = useHeldForm<InstanceForm>(
    editing ? formFromData(editing.data, editing.id) : fresh,
    (field) => (editing ? page.editedAt([...dataPath, field]) : undefined),
    (fields) => page.gaveWay(fields.map((field) => [...dataPath, field])),
  );
  const form = held.value;
  const [source, setSource] = useState(BLANK);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState('');
  const change = held.change;
  const sources = editing ? [] : startingPoints(workspaces, modal.workspaceId);
  const chooseSource = (value: string) => {
    setSource(value);
    const original = sources.find((entry) => entry.node.id === value)?.node;
    change(
      original
        ? { ...formFromData(original.data), name: `${original.data.name} (cópia)`, avatar: randomAvatar(), worktree: false }
        : { ...defaultForm(), shell: form.shell, cwd: folder, avatar: randomAvatar() },
    );
  };
  const close = () => store.setState({ modal: null });
  if (!workspace) return null;

  const chooseTool = (tool: string) =>
    change({
      tool,
      ...(tool !== form.tool ? { model: '', effort: '' } : {}),
      ...(editing ? {} : { name: TOOLS.find((entry) => entry.id === tool)!.label }),
    });

  const avatar = form.avatar ?? derivedAvatar(form.name.trim() || 'novo');
  const shell = form.tool === 'shell';
  const kind = editing ? changeClass(editing.data, { ...editing.data, ...dataFromForm(form, folder) }) : null;
  const footnote = editing ? (kind ? SAVE_FOOTNOTES[kind] : '') : 'O terminal fica parado até você iniciá-lo.';
  const ownFolder = form.cwd.trim() !== '' && form.cwd.trim() !== folder;

  const chooseFolder = async () => {
    const chosen = await pickFolder('Escolher pasta do projeto', form.cwd.trim() || folder).catch((error) => {
      setFailure(errorText(error));
      return null;
    });
    if (chosen) change({ cwd: chosen });
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    store.setState({ lastShell: form.shell });
    if (!editing) {
      createInstance(store, workspace.id, form);
      close();
      return;
    }
    setSaving(true);
    try {
      const saved = await saveInstance(page, workspace.id, editing.id, form, held.edits());
      if (saved === 'links' || saved === 'session') resetSession(store, editing.id);
      store.setState({ modal: null });
      showToast(store, saveToast(saved, form.tool));
    } catch (error) {
      setFailure(`Não foi possível salvar: ${errorText(error)}`);
      setSaving(false);
    }
  };

  return (
    <Modal
      title={editing ? 'Editar instância' : 'Nova instância'}
      description={editing ? `${editing.data.name} no workspace ${workspace.name}` : `No workspace ${workspace.name}`}
      onClose={close}
      busy={saving}
    >
      <form className="modal-form instance-form" onSubmit={submit}>
        {sources.length > 0 && (
          <div className="field">
            <span className="label">Começar de</span>
            <OptionPicker
              label="Começar de"
              value={source}
              onChange={chooseSource}
              options={[
                { value: BLANK, label: 'Em branco', description: 'Uma instância nova, com as configurações padrão' },
                ...sources.map(({ node, description }) => ({ value: node.id, label: node.data.name, description })),
              ]}
            />
            <p className="hint muted">
              Uma cópia leva ferramenta, papel, instruções, modelo e pasta. As ligações e os cards ficam só no original.
            </p>
          </div>
        )}
        <div className="tool-bar" role="radiogroup" aria-label="Ferramenta">
          {TOOLS.map((tool) => (
            <ChoiceButton key={tool.id} chosen={form.tool === tool.id} className="tool-choice" onClick={() => chooseTool(tool.id)}>
              <span className="tool-badge" style={{ color: tool.color, background: `${tool.color}18` }} aria-hidden>
                {tool.short}
              </span>
              {tool.label}
            </ChoiceButton>
          ))}
        </div>
        <div className="instance-columns">
          <div className="instance-column">
            <label className="field">
              Nome
              <input
                autoFocus
                maxLength={NAME_MAX}
                placeholder="Ex.: Ana"
                value={form.name}
                onChange={(event) => change({ name: event.target.value })}
              />
            </label>
            <div className="field">
              <span className="label">Avatar</span>
              <div className="avatar-editor">
                <AvatarView avatar={avatar} tool={form.tool} mood="working" size={64} />
                <button
                  type="button"
                  className="btn-secondary"
                  title="Sortear forma, olhos e cor"
                  onClick={() => change({ avatar: randomAvatar(avatar) })}
                >
                  <Shuffle size={14} aria-hidden />
                  Sortear
                </button>
              </div>
              {(
                [
                  ['Forma do avatar', AVATAR_SHAPES, 'shape'],
                  ['Olhos do avatar', AVATAR_EYES, 'eyes'],
                  ['Cor do avatar', AVATAR_COLORS, 'color'],
                ] as const
              ).map(([label, choices, field]) => (
                <AvatarChoices
                  key={field}
                  label={label}
                  choices={choices}
                  value={avatar[field]}
                  preview={(id) => ({ ...avatar, [field]: id })}
                  tool={form.tool}
                  pick={(id) => change({ avatar: { ...avatar, [field]: id } })}
                />
              ))}
            </div>
            <div className="field">
              <span className="label">Papel</span>
              <div className="choice-row" role="radiogroup" aria-label="Papel">
                {ROLES.map((role) => (
                  <ChoiceButton key={role} chosen={form.role === role} className="choice" onClick={() => change({ role })}>
                    {role}
                  </ChoiceButton>
                ))}
              </div>
              <p className="hint muted">{shell ? SHELL_ROLE_NOTE : ROLE_NOTES[form.role]}</p>
            </div>
            {shell ? (
              <label className="field">
                Comando ao abrir
                <textarea
                  className="code"
                  placeholder="Ex.: npm run dev"
                  value={form.startupCommand}
                  onChange={(event) => change({ startupCommand: event.target.value })}
                />
                <span className="hint muted">Roda na pasta da instância sempre que o terminal inicia. Vazio abre só o shell.</span>
              </label>
            ) : (
              <label className="field">
                Instruções do papel
                <textarea
                  placeholder="Como esta instância deve trabalhar? Ex.: revise só os arquivos do diff e aponte arquivo e linha."
                  value={form.instructions}
                  onChange={(event) => change({ instructions: event.target.value })}
                />
              </label>
            )}
          </div>
          <div className="instance-column">
            {shell && (
              <div className="field">
                <span className="label">Shell</span>
                <OptionPicker label="Shell" value={form.shell} onChange={(value) => change({ shell: value })} options={shellOptions()} />
              </div>
            )}
            {!shell && <AgentModelFields form={form} change={change} />}
            <div className="field">
              <label htmlFor="instance-folder">Pasta</label>
              <div className="field-row">
                <input
                  id="instance-folder"
                  placeholder={folder || 'Pasta padrão do workspace'}
                  value={form.cwd}
                  onChange={(event) => change({ cwd: event.target.value })}
                />
                {hasNativeDialogs() && (
                  <button type="button" className="btn-secondary" onClick={() => void chooseFolder()}>
                    Escolher
                  </button>
                )}
              </div>
              <p className="hint muted">
                {ownFolder ? (
                  <>
                    Pasta própria desta instância.{' '}
                    <button type="button" className="link-button" onClick={() => change({ cwd: folder })}>
                      Usar a do workspace
                    </button>
                  </>
                ) : (
                  'A mesma pasta do workspace.'
                )}
              </p>
            </div>
            {!shell && <AgentSwitches form={form} change={change} />}
          </div>
        </div>
        <footer className="modal-actions">
          {/* In the footer, so that it shows however far the fields are scrolled. */}
          {failure && (
            <p className="form-error" role="alert">
              {failure}
            </p>
          )}
          <span className="footnote muted">{footnote}</span>
          <button type="button" className="btn-secondary" onClick={close} disabled={saving}>
            Cancelar
          </button>
          <button type="submit" className="btn-primary" disabled={saving}>
            {saving ? 'Salvando…' : editing ? 'Salvar alterações' : 'Criar terminal'}
          </button>
        </footer>
      </form>
    </Modal>
  );
}

type FieldsProps = { form: InstanceForm; change: (patch: Partial<InstanceForm>) => void };

// Model, effort and account of an agent tool; the catalogue is fetched while
// the tool is chosen, and again after OpenCode's keys change.
function AgentModelFields({ form, change }: FieldsProps) {
  const accounts = useApp((state) => state.accounts);
  const [generation, setGeneration] = useState(0);
  const catalog = useModelCatalog(form.tool, generation);
  const keysChanged = () => {
    forgetCatalog('opencode');
    setGeneration((count) => count + 1);
  };
  const levels = dialogEfforts(form.tool, form.model, catalog);
  const suggested = suggestedEffort(form.tool, form.model, catalog);
  return (
    <>
      <div className="field">
        <span className="label">Modelo</span>
        <ModelPicker
          value={form.model}
          options={dialogModels(form.tool, catalog)}
          onChange={(model) => change({ model, effort: '' })}
        />
        <p className="hint muted">{modelNote(form.tool, modelsNotice(form.tool, catalog))}</p>
      </div>
      {form.tool === 'opencode' && <OpencodeKeys providers={loadedOpencodeProviders()} onChange={keysChanged} />}
      <div className="field">
        <span className="label">Esforço de raciocínio</span>
        <OptionPicker
          label="Esforço de raciocínio"
          value={form.effort}
          options={effortOptions(levels, form.effort, suggested)}
          onChange={(effort) => change({ effort })}
        />
        <p className="hint muted">Mais esforço usa mais tokens e tempo.</p>
      </div>
      {takesAccount(form.tool) && (
        <div className="field">
          <span className="label">Conta</span>
          <OptionPicker
            label="Conta da instância"
            value={form.account}
            options={accountOptions(form.tool, accounts)}
            onChange={(account) => change({ account })}
          />
          <p className="hint muted">{accountNote(form.tool, form.account, accounts)}</p>
        </div>
      )}
    </>
  );
}

function AgentSwitches({ form, change }: FieldsProps) {
  const fresh = freshPerTaskSwitch(form.freshPerTask, form.role);
  return (
    <div className="switches">
      <Switch
        title="Bypass de permissões"
        checked={form.bypassPermissions}
        onChange={(bypassPermissions) => change({ bypassPermissions })}
        {...bypassTexts(form.tool, form.role)}
      />
      <Switch
        title="Leitura econômica"
        checked={form.leanReads}
        onChange={(leanReads) => change({ leanReads })}
        {...leanReadsTexts(form.tool)}
      />
      <Switch
        title="Pasta isolada (git worktree)"
        ariaLabel="Pasta isolada"
        checked={form.worktree}
        onChange={(on) => change({ worktree: on })}
        {...WORKTREE_TEXTS}
      />
      <Switch
        title="Oferecer PR ao fim da tarefa"
        checked={form.offerPr}
        onChange={(offerPr) => change({ offerPr })}
        {...OFFER_PR_TEXTS}
      />
      <Switch
        title="Nova conversa a cada tarefa"
        checked={fresh.checked}
        onChange={() => change({ freshPerTask: !fresh.checked })}
        whenOn={fresh.whenOn}
        whenOff={fresh.whenOff}
      />
    </div>
  );
}

// One avatar choice per button, each drawn as the avatar it would give.
function AvatarChoices({
  label,
  choices,
  value,
  preview,
  tool,
  pick,
}: {
  label: string;
  choices: readonly { id: string; label: string }[];
  value: string;
  preview: (id: string) => Avatar;
  tool: string;
  pick: (id: string) => void;
}) {
  return (
    <div className="avatar-choices" role="radiogroup" aria-label={label}>
      {choices.map((choice) => (
        <ChoiceButton
          key={choice.id}
          chosen={value === choice.id}
          className="avatar-choice"
          title={choice.label}
          aria-label={choice.label}
          onClick={() => pick(choice.id)}
        >
          <AvatarView avatar={preview(choice.id)} tool={tool} size={22} />
        </ChoiceButton>
      ))}
    </div>
  );
}
