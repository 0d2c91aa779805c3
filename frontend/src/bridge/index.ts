export { invokeCommand, listenEvent } from "./bridge";
export type { CommandArgs, CommandName, CommandResult, Commands } from "./commands";
export type * from "./records";
export { errorText } from "./transport";
export { askYesNo, showMessage, showOpenDialog, showSaveDialog } from "./dialogs";
export type { DialogFilter, DialogKind, MessageOptions, OpenDialogOptions, SaveDialogOptions } from "./dialogs";
export { onFileDrop } from "./drops";
export type { FileDropEvent, FileDropType } from "./drops";
