// The "Começar de" choices of the new-workspace dialog and what each proposes.
import { BLANK_SOURCE } from '../../core/actions/workspace_actions';
import { templateOptionValue, template_find, WORKSPACE_TEMPLATES } from '../../core/model/templates';
import type { Workspace } from '../../core/model/types';
import type { PickerOption } from '../common/option_picker_logic';

export function sourceOptions(workspaces: Workspace[]): PickerOption[] {
  return [
    { value: BLANK_SOURCE, label: 'Em branco', description: 'Um workspace vazio' },
    ...WORKSPACE_TEMPLATES.map((template) => ({
      value: templateOptionValue(template),
      label: `Modelo: ${template.label}`,
      description: template.description,
    })),
    ...workspaces.map((workspace) => {
      const count = workspace.nodes.length;
      return {
        value: workspace.id,
        label: workspace.name,
        description: `Cópia com ${count} ${count === 1 ? 'instância' : 'instâncias'}, ligações, cards e regras`,
      };
    }),
  ];
}

// The name and folder a choice puts in the fields.
export function sourceProposal(workspaces: Workspace[], source: string, home: string) {
  const original = workspaces.find((workspace) => workspace.id === source);
  if (original) return { name: `${original.name} (cópia)`, folder: original.cwd };
  return { name: template_find(source)?.label ?? '', folder: home };
}
