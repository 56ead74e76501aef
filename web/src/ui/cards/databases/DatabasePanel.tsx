// The side panel of a database card: engine, alias and connection, the
// connection test, Redis keys, what agents may do, its description, which
// instances connect and whether a sub-agent reads it.
import { useState } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import { isShell } from '../../../core/commands/bridge';
import { database_check } from '../../../core/commands/cards';
import { DATABASE_ENGINES, type DatabaseEngine } from '../../../core/constants';
import {
  aliasTaken,
  connectable,
  engineInfo,
  engineOf,
  engineSwitch,
  ENGINE_TEXTS,
  normalizeAlias,
  permissionNotice,
  portFrom,
} from '../../../core/databases/database_card_model';
import { errorText } from '../../../core/error_text';
import type { CardBase, DatabaseCard, Workspace } from '../../../core/model/types';
import { showToast } from '../../../core/notifications/toasts';
import { isCommitEnter } from '../../common/enter_commits';
import { pickFile } from '../../common/pickers';
import { useAppStore } from '../../app_context';
import { CardPanel } from '../CardPanel';
import { ProductionConfirm } from '../ProductionConfirm';
import { SubAgentSwitch } from '../../agent/SubAgentFields';
import { OptionPicker } from '../../common/OptionPicker';
import { removeKindCard } from '../card_registry';
import { CardAccessList } from '../CardAccessList';
import { CardSecretsNotice, useSecretPlace } from '../CardSecretsPlace';
import { trimmed, useCardField, type CardField, type FieldWrite } from '../use_card_field';
import { RedisKeyBrowser } from './RedisKeyBrowser';

interface Check {
  ok: boolean;
  message: string;
}

// The connection fields, committed on blur or Enter.
type FormField = 'alias' | 'host' | 'port' | 'database' | 'user' | 'password';

const ENGINE_OPTIONS = DATABASE_ENGINES.map((engine) => ({
  value: engine.id,
  label: engine.label,
  description: ENGINE_TEXTS[engine.id].description,
}));

export function DatabasePanel({ workspace, card: base }: { workspace: Workspace; card: CardBase }) {
  const store = useAppStore();
  const card = base as DatabaseCard;
  const engine = engineOf(card);
  const target = { workspaceId: workspace.id, list: 'databases' as const, card };
  const [check, setCheck] = useState<Check | null>(null);
  const [testing, setTesting] = useState(false);
  const [confirmWrite, setConfirmWrite] = useState(false);
  const cardAt = { workspace: workspace.id, list: 'databases' as const, card };
  const passwordPlace = useSecretPlace(cardAt, 'A senha');

  // After a change to the card: the last check no longer holds, and linked
  // terminals' users hear that their agent learns of a new permission only on restart.
  const changed = (patch: Partial<DatabaseCard>) => {
    if (Object.keys(patch).length === 0) return;
    setCheck(null);
    const notice = permissionNotice(workspace, card, { ...card, ...patch });
    if (notice) showToast(store, notice);
  };
  const save = (patch: Partial<DatabaseCard>) => {
    if (JSON.stringify({ ...card, ...patch }) === JSON.stringify(card)) return;
    changeCard(store, workspace.id, 'databases', card.id, patch);
    changed(patch);
  };
  // A connection field's text, as `stored` makes it a stored value (as typed
  // by default), written as a change to the card.
  const written = (stored?: (text: string) => unknown): FieldWrite => ({
    stored,
    apply: (patch) => {
      changeCard(store, workspace.id, 'databases', card.id, patch);
      changed(patch);
    },
  });
  const form: Record<FormField, CardField> = {
    alias: useCardField(target, 'alias', written(normalizeAlias)),
    host: useCardField(target, 'host', written(trimmed)),
    port: useCardField(target, 'port', written((text) => portFrom(text, card.port))),
    database: useCardField(target, 'database', written()),
    user: useCardField(target, 'user', written()),
    password: useCardField(target, 'password', written()),
  };
  const description = useCardField(target, 'description');
  const chooseEngine = (next: string) => {
    if (next === engine) return;
    Object.values(form).forEach((field) => field.drop());
    save(engineSwitch(card, next as DatabaseEngine));
  };
  const chooseAccess = (value: string) => {
    if (value === 'write' && card.production && !card.write) {
      setConfirmWrite(true);
      return;
    }
    setConfirmWrite(false);
    save({ write: value === 'write' });
  };
  const test = async () => {
    setTesting(true);
    try {
      setCheck(await database_check<Check>(card));
    } catch (failure) {
      setCheck({ ok: false, message: errorText(failure) });
    } finally {
      setTesting(false);
    }
  };
  const chooseFile = async () => {
    const path = await pickFile('Escolher o arquivo do banco', card.database);
    if (path) {
      form.database.drop();
      save({ database: path });
    }
  };

  const defaults = engineInfo(engine);
  const field = (name: FormField, label: string, extra: React.InputHTMLAttributes<HTMLInputElement> = {}) => (
    <label className="field">
      <span>{label}</span>
      <input
        value={form[name].value}
        onChange={(event) => form[name].edit(event.target.value)}
        onBlur={form[name].commit}
        onKeyDown={(event) => isCommitEnter(event) && event.currentTarget.blur()}
        {...extra}
      />
    </label>
  );

  return (
    <CardPanel label="Banco de dados" kind="Banco de dados" title={card.alias || 'Sem apelido'} closeLabel="Fechar banco">
      <div className="field">
        <span>Tipo</span>
        <OptionPicker label="Tipo de banco" value={engine} options={ENGINE_OPTIONS} onChange={chooseEngine} />
      </div>
      {field('alias', 'Apelido', { placeholder: 'local, producao…' })}
      <p className="muted">
        É pelo apelido que você pede ("conecta no banco local") e que o agente conecta.
        {aliasTaken(workspace, card) && <strong> Outro banco deste workspace já usa este apelido.</strong>}
      </p>
      {engine === 'sqlite' ? (
        <div className="field-row">
          {field('database', 'Arquivo', { placeholder: '/caminho/para/banco.sqlite' })}
          {isShell() && (
            <button type="button" className="btn-secondary" onClick={() => void chooseFile()}>
              Escolher
            </button>
          )}
        </div>
      ) : (
        <>
          {field('host', 'Servidor', { placeholder: 'localhost' })}
          {field('port', 'Porta', { inputMode: 'numeric' })}
          {field('database', 'Banco', {
            placeholder: defaults.database,
            inputMode: engine === 'redis' ? 'numeric' : undefined,
          })}
          {field('user', 'Usuário', { placeholder: engine === 'redis' ? 'default' : defaults.user })}
          {field('password', 'Senha', { type: 'password' })}
          <CardSecretsNotice {...cardAt} />
        </>
      )}
      <button
        type="button"
        className="btn-secondary"
        disabled={!isShell() || !connectable(card) || testing}
        onClick={() => void test()}
      >
        {testing ? 'Testando…' : 'Testar conexão'}
      </button>
      {check && (
        <p className={`database-check ${check.ok ? 'database-ok' : 'database-failed'}`} role="status">
          {check.message}
        </p>
      )}
      {engine === 'redis' && <RedisKeyBrowser card={card} />}
      <div className="field">
        <span className="label">Permissão</span>
        <OptionPicker
          label="Permissão do banco"
          value={card.write ? 'write' : 'read'}
          options={[
            { value: 'read', label: 'Somente leitura', description: ENGINE_TEXTS[engine].readOnlyNote },
            { value: 'write', label: 'Leitura e escrita', description: 'Pode inserir, alterar e apagar dados' },
          ]}
          onChange={chooseAccess}
        />
        {confirmWrite && (
          <ProductionConfirm
            text="Este banco é de produção. Com escrita liberada, o agente pode alterar e apagar dados reais."
            onConfirm={() => {
              setConfirmWrite(false);
              save({ write: true });
            }}
            onCancel={() => setConfirmWrite(false)}
          />
        )}
      </div>
      <label className="check">
        <input
          type="checkbox"
          checked={card.production}
          onChange={(event) => save(event.target.checked ? { production: true, write: false } : { production: false })}
        />
        <span>Banco de produção</span>
        <small>{ENGINE_TEXTS[engine].productionNote}</small>
      </label>
      <p className="muted">A permissão vale já na próxima consulta, sem reabrir a sessão.</p>
      <label className="field">
        <span>Para que serve</span>
        <textarea
          aria-label="Descrição"
          rows={2}
          maxLength={500}
          placeholder="Ex.: Banco local do projeto, com dados de teste."
          value={description.value}
          onChange={(event) => description.edit(event.target.value)}
          onBlur={description.commit}
        />
      </label>
      <h3>Instâncias com acesso</h3>
      <CardAccessList
        workspace={workspace}
        card={card}
        empty="Crie uma instância de Claude Code ou Codex para dar acesso."
        note={`Vale a partir da próxima tarefa, mesmo com a sessão aberta.${engine === 'sqlite' ? '' : ` ${passwordPlace}`}`}
        store={(links) => save({ links })}
      />
      <SubAgentSwitch setting={card.subAgent} onChange={(subAgent) => save({ subAgent })} />
      <button type="button" className="btn-danger" onClick={() => removeKindCard(store, workspace.id, 'databases', card.id)}>
        Remover card
      </button>
    </CardPanel>
  );
}
